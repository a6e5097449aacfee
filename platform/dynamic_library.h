#pragma once
// A shared library loaded with dlopen and freed with dlclose.
#include <string>

namespace corvano {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    explicit DynamicLibrary(const std::string& path);  // loads; Loaded() tells whether it worked
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    void Free();

private:
    void* handle_ = nullptr;
};

}  // namespace corvano
