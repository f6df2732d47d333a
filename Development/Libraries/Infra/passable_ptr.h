#pragma once

#include <cassert>
#include <cstddef>

// Single-owner pointer whose copy, also from a constant source, passes the
// object on and leaves the source empty. Query results and IL functions are
// handed around by value through it.
template <typename T>
class passable_ptr {
public:
    passable_ptr() = default;
    explicit passable_ptr(T* p) : p_(p) {}
    passable_ptr(const passable_ptr& other) : p_(other.release()) {}
    passable_ptr(passable_ptr&& other) noexcept : p_(other.release()) {}
    template <typename U>
    passable_ptr(const passable_ptr<U>& other) : p_(other.release()) {}

    passable_ptr& operator=(const passable_ptr& other)
    {
        if (&other != this)
            reset(other.release());
        return *this;
    }
    passable_ptr& operator=(passable_ptr&& other) noexcept
    {
        if (&other != this)
            reset(other.release());
        return *this;
    }
    ~passable_ptr() { delete p_; }

    // Frees the held object first, then takes `p`.
    void reset(T* p = nullptr)
    {
        T* old = p_;
        p_ = nullptr;
        delete old;
        p_ = p;
    }
    T* release() const
    {
        T* p = p_;
        p_ = nullptr;
        return p;
    }

    T* get() const { return p_; }
    T& operator*() const { assert(p_); return *p_; }
    T* operator->() const { assert(p_); return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(std::nullptr_t) const { return p_ == nullptr; }

private:
    template <typename U>
    friend class passable_ptr;
    mutable T* p_ = nullptr;
};
