/*
 * Byte classification for the regexp engine, in the C locale whatever the
 * process locale is: bytes of 0x80 and above are never letters, digits,
 * spaces or punctuation.
 */
#pragma once

#include <cstring>

namespace sqstd::rx
{

inline bool isSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}
inline bool isLower(unsigned char c)
{
    return c >= 'a' && c <= 'z';
}
inline bool isUpper(unsigned char c)
{
    return c >= 'A' && c <= 'Z';
}
inline bool isAlpha(unsigned char c)
{
    return isLower(c) || isUpper(c);
}
inline bool isAlnum(unsigned char c)
{
    return isAlpha(c) || isDigit(c);
}
inline bool isXDigit(unsigned char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool isCntrl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}
inline bool isPrint(unsigned char c)
{
    return c >= 0x20 && c < 0x7f;
}
inline bool isPunct(unsigned char c)
{
    return isPrint(c) && c != ' ' && !isAlnum(c);
}

inline bool isClassLetter(char c)
{
    return c != 0 && std::strchr("aAwWsSdDxXcCpPlu", c) != nullptr;
}

/// True for the bytes a class escape letter (`d`, `w`, `s`, ... and their negations) accepts.
inline bool regexClassMatches(char cls, unsigned char ch)
{
    switch (cls)
    {
    case 'a':
        return isAlpha(ch);
    case 'A':
        return !isAlpha(ch);
    case 'w':
        return isAlnum(ch) || ch == '_';
    case 'W':
        return !(isAlnum(ch) || ch == '_');
    case 's':
        return isSpace(ch);
    case 'S':
        return !isSpace(ch);
    case 'd':
        return isDigit(ch);
    case 'D':
        return !isDigit(ch);
    case 'x':
        return isXDigit(ch);
    case 'X':
        return !isXDigit(ch);
    case 'c':
        return isCntrl(ch);
    case 'C':
        return !isCntrl(ch);
    case 'p':
        return isPunct(ch);
    case 'P':
        return !isPunct(ch);
    case 'l':
        return isLower(ch);
    case 'u':
        return isUpper(ch);
    default:
        return false;
    }
}

} // namespace sqstd::rx
