// Owners of Win32 handles, menus, shell memory and COM references: each lets its resource go
// exactly once, on every way out.
#pragma once

#include <windows.h>

#include <utility>

namespace platform {

template <typename Traits>
class UniqueWin32 {
public:
    using Handle = typename Traits::Handle;

    UniqueWin32() = default;
    explicit UniqueWin32(Handle handle) : handle_(handle) {}
    UniqueWin32(const UniqueWin32&) = delete;
    UniqueWin32& operator=(const UniqueWin32&) = delete;
    UniqueWin32(UniqueWin32&& other) noexcept : handle_(std::exchange(other.handle_, Traits::invalid())) {}
    UniqueWin32& operator=(UniqueWin32&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, Traits::invalid()));
        return *this;
    }
    ~UniqueWin32() { reset(); }

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != Traits::invalid(); }
    void reset(Handle handle = Traits::invalid()) {
        if (handle_ != Traits::invalid()) Traits::close(handle_);
        handle_ = handle;
    }

private:
    Handle handle_ = Traits::invalid();
};

struct FileHandleTraits {
    using Handle = HANDLE;
    static Handle invalid() { return INVALID_HANDLE_VALUE; }
    static void close(Handle h) { CloseHandle(h); }
};

// Process and thread handles are null when absent, not INVALID_HANDLE_VALUE.
struct KernelHandleTraits {
    using Handle = HANDLE;
    static Handle invalid() { return nullptr; }
    static void close(Handle h) { CloseHandle(h); }
};

struct FindHandleTraits {
    using Handle = HANDLE;
    static Handle invalid() { return INVALID_HANDLE_VALUE; }
    static void close(Handle h) { FindClose(h); }
};

struct MenuTraits {
    using Handle = HMENU;
    static Handle invalid() { return nullptr; }
    static void close(Handle h) { DestroyMenu(h); }
};

// Memory the shell hands out through the COM task allocator, such as an item identifier list.
template <typename Pointer>
struct TaskMemoryTraits {
    using Handle = Pointer;
    static Handle invalid() { return nullptr; }
    static void close(Handle h) { CoTaskMemFree(h); }
};

using UniqueFile = UniqueWin32<FileHandleTraits>;
using UniqueKernelHandle = UniqueWin32<KernelHandleTraits>;
using FindHandle = UniqueWin32<FindHandleTraits>;
using UniqueMenu = UniqueWin32<MenuTraits>;
template <typename Pointer>
using TaskMemory = UniqueWin32<TaskMemoryTraits<Pointer>>;

// Owns one reference to a COM object and releases it on every way out.
template <typename Interface>
class ComRef {
public:
    ComRef() = default;
    explicit ComRef(Interface* object) : object_(object) {}
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { reset(); }

    void reset(Interface* object = nullptr) {
        if (object_) object_->Release();
        object_ = object;
    }

    Interface* get() const { return object_; }
    Interface* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // For calls that hand out a new reference through an out parameter.
    Interface** receive() { return &object_; }
    // Gives the reference up to the caller.
    Interface* release() {
        Interface* object = object_;
        object_ = nullptr;
        return object;
    }

private:
    Interface* object_ = nullptr;
};

}  // namespace platform
