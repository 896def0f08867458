// One byte string held either raw or in its coded text form (see BinaryCoder.h),
// switching between the two on request.
#pragma once

class SqlBinary
{
public:
    SqlBinary() = default;
    SqlBinary(const SqlBinary&) = delete;
    SqlBinary& operator=(const SqlBinary&) = delete;
    ~SqlBinary();

    void clear();
    // A buffer for n raw bytes with room for their coded text; the coder then holds n raw bytes.
    unsigned char* allocBuffer(int nLen);
    void setBinary(const unsigned char* pBuf, int nLen);
    // A null text counts as empty.
    void setEncoded(const unsigned char* pBuf);

    // The coded text, zero-terminated. An empty coder gives the text of no bytes, "x".
    const unsigned char* getEncoded();
    // The raw bytes (decoded in place when the coder holds a text).
    const unsigned char* getBinary();
    int getBinaryLength();

private:
    unsigned char* m_pBuf = nullptr;  // malloc, released with free
    int m_nBinaryLen = 0;
    int m_nBufferLen = 0;
    int m_nEncodedLen = 0;
    bool m_bEncoded = false;
};
