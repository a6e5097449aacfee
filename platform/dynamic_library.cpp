/*
 * Wraps one dlopen handle, closing it on Free, destruction or move-assignment; a failed load keeps
 * dlerror's text.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <utility>

namespace corvano {

DynamicLibrary::DynamicLibrary(const std::string& path, Scope scope)
    : handle_(dlopen(path.c_str(), RTLD_NOW | (scope == Scope::Global ? RTLD_GLOBAL : RTLD_LOCAL))) {
    if (handle_ == nullptr) {
        // dlerror is read at once because the next dl call replaces its message.
        const char* why = dlerror();
        if (why != nullptr) loadError_ = why;
    }
}

DynamicLibrary::~DynamicLibrary() { Free(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), loadError_(std::move(other.loadError_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        // The library this object held is closed before it takes the other's.
        Free();
        handle_ = std::exchange(other.handle_, nullptr);
        loadError_ = std::move(other.loadError_);
    }
    return *this;
}

void* DynamicLibrary::Symbol(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

void DynamicLibrary::Free() {
    // The handle is cleared first, so a second Free does nothing.
    if (handle_) dlclose(std::exchange(handle_, nullptr));
}

}  // namespace corvano
