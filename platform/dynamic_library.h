#pragma once
// A shared library loaded with dlopen and freed with dlclose, and the exports
// looked up in it. A library that cannot be loaded keeps the loader's reason.
#include <string>

namespace corvano {

class DynamicLibrary {
public:
    // Whose lookups see the library's symbols: every library loaded after it
    // (Global, for libraries that others resolve against) or only lookups
    // through this object (Local, for plug-ins that must not clash).
    enum class Scope { Global, Local };

    DynamicLibrary() = default;
    // Loads, resolving every symbol now; Loaded() tells whether it worked.
    explicit DynamicLibrary(const std::string& path, Scope scope = Scope::Global);
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    // Why the load failed, as the loader said it; empty when it said nothing
    // or the library is loaded.
    const std::string& LoadError() const { return loadError_; }

    // The export `name`, or nullptr when the library is not loaded or does
    // not have it. Looked up on every call: nothing is cached.
    void* Symbol(const char* name) const;
    template <typename Fn>
    Fn Find(const char* name) const {
        return reinterpret_cast<Fn>(Symbol(name));
    }

    void Free();

private:
    void* handle_ = nullptr;
    std::string loadError_;
};

}  // namespace corvano
