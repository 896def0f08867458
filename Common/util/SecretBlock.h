// A block of memory holding secret bytes (a password, a protected password, a key), zeroed
// and then given back to its own allocator when the owner lets go of it. The deleter names
// that allocator: CoTaskMemFree, LocalFree, sqlite3_free...
#pragma once
#include <windows.h>

#include <cwchar>

template <class Deleter>
class SecretBlock {
public:
    SecretBlock() = default;
    SecretBlock(void* p, SIZE_T cb) : p_(p), cb_(p ? cb : 0) {}
    ~SecretBlock() { Reset(); }
    SecretBlock(const SecretBlock&) = delete;
    SecretBlock& operator=(const SecretBlock&) = delete;
    SecretBlock(SecretBlock&& other) noexcept : p_(other.p_), cb_(other.cb_) { other.p_ = nullptr, other.cb_ = 0; }
    SecretBlock& operator=(SecretBlock&& other) noexcept
    {
        if (this != &other) {
            Reset();
            p_ = other.p_, cb_ = other.cb_;
            other.p_ = nullptr, other.cb_ = 0;
        }
        return *this;
    }

    // A nul-terminated wide string: its characters and terminator are the secret.
    static SecretBlock FromString(PWSTR text) { return SecretBlock(text, text ? (wcslen(text) + 1) * sizeof(wchar_t) : 0); }

    void Reset()
    {
        if (p_) {
            SecureZeroMemory(p_, cb_);
            Deleter()(p_);
        }
        p_ = nullptr, cb_ = 0;
    }
    // Hands the block to a new owner, who takes over the duty to zero it.
    void* Release()
    {
        void* p = p_;
        p_ = nullptr, cb_ = 0;
        return p;
    }
    void* Get() const { return p_; }
    PWSTR Str() const { return static_cast<PWSTR>(p_); }
    SIZE_T Size() const { return cb_; }

private:
    void* p_ = nullptr;
    SIZE_T cb_ = 0;
};
