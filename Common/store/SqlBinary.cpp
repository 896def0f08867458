#include "SqlBinary.h"

#include <windows.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "BinaryCoder.h"
#include "SqlException.h"

namespace {

// Room for the longest coded text of n bytes and its zero, with one byte to spare;
// -1 when that does not fit a 32-bit size.
long long bufferSizeFor(int nLen)
{
    long long nSize = 3 + (257LL * nLen) / 254;
    return 257LL * nLen > INT_MAX ? -1 : nSize;
}

[[noreturn]] void throwNoMemory()
{
    throw SqlException(SQLDB_ERROR, "Cannot allocate memory");
}

// The values coded may be passwords: a block that held one, raw or coded, is zeroed before it
// goes back to the heap.
void freeWiped(unsigned char* pBlock, size_t nBytes)
{
    if (pBlock)
        SecureZeroMemory(pBlock, nBytes);
    std::free(pBlock);
}

}  // namespace

SqlBinary::~SqlBinary()
{
    clear();
}

void SqlBinary::clear()
{
    freeWiped(m_pBuf, static_cast<size_t>(m_nBufferLen));
    m_pBuf = nullptr;
    m_nBinaryLen = 0;
    m_nBufferLen = 0;
    m_nEncodedLen = 0;
    m_bEncoded = false;
}

unsigned char* SqlBinary::allocBuffer(int nLen)
{
    clear();
    if (nLen < 0)
        nLen = 0;  // a negative count is no bytes, as the coding itself has it
    long long nSize = bufferSizeFor(nLen);
    if (nSize < 0)
        throwNoMemory();
    m_pBuf = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(nSize)));
    if (!m_pBuf)
        throwNoMemory();
    m_nBinaryLen = nLen;
    m_nBufferLen = static_cast<int>(nSize);
    return m_pBuf;
}

void SqlBinary::setBinary(const unsigned char* pBuf, int nLen)
{
    unsigned char* p = allocBuffer(nLen);
    if (m_nBinaryLen > 0)
        std::memcpy(p, pBuf, m_nBinaryLen);
}

void SqlBinary::setEncoded(const unsigned char* pBuf)
{
    clear();
    size_t nLen = pBuf ? std::strlen(reinterpret_cast<const char*>(pBuf)) : 0;
    if (nLen >= INT_MAX)
        throwNoMemory();
    m_pBuf = static_cast<unsigned char*>(std::malloc(nLen + 1));
    if (!m_pBuf)
        throwNoMemory();
    if (nLen)
        std::memcpy(m_pBuf, pBuf, nLen);
    m_pBuf[nLen] = 0;
    m_nEncodedLen = static_cast<int>(nLen);
    m_nBufferLen = static_cast<int>(nLen + 1);
    m_bEncoded = true;
}

const unsigned char* SqlBinary::getEncoded()
{
    if (!m_pBuf)
        allocBuffer(0);
    if (m_bEncoded)
        return m_pBuf;

    // A value decoded from a text written elsewhere may need more room than that text had.
    long long nNeeded = bufferSizeFor(m_nBinaryLen);
    if (nNeeded < 0)
        throwNoMemory();
    unsigned char* pOut = m_pBuf;
    if (nNeeded > m_nBufferLen) {
        pOut = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(nNeeded)));
        if (!pOut)
            throwNoMemory();
    }

    const size_t nRaw = m_nBinaryLen > 0 ? static_cast<size_t>(m_nBinaryLen) : 0;
    unsigned char* pTemp = static_cast<unsigned char*>(std::malloc(nRaw > 0 ? nRaw : 1));
    if (!pTemp) {
        if (pOut != m_pBuf)
            std::free(pOut);
        throwNoMemory();
    }
    if (nRaw > 0)
        std::memcpy(pTemp, m_pBuf, nRaw);
    m_nEncodedLen = encodeBinary(pTemp, m_nBinaryLen, pOut);
    freeWiped(pTemp, nRaw);

    if (pOut != m_pBuf) {
        freeWiped(m_pBuf, static_cast<size_t>(m_nBufferLen));
        m_pBuf = pOut;
        m_nBufferLen = static_cast<int>(nNeeded);
    }
    m_bEncoded = true;
    return m_pBuf;
}

const unsigned char* SqlBinary::getBinary()
{
    if (m_bEncoded) {
        // Decoding in place leaves the buffer partly overwritten when the text is malformed.
        m_nBinaryLen = decodeBinary(m_pBuf, m_pBuf);
        if (m_nBinaryLen == -1)
            throw SqlException(SQLDB_ERROR, "Cannot decode binary");
        m_bEncoded = false;
    }
    return m_pBuf;
}

int SqlBinary::getBinaryLength()
{
    getBinary();
    return m_nBinaryLen;
}
