/*
 * Asks the system's active ANSI code page whether a byte opens a double-byte character.
 */
#include <windows.h>

#include "util/PathText.h"

bool SystemLeadByte(unsigned char c)
{
    return IsDBCSLeadByte(c) != FALSE;
}
