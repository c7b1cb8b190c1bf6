#include "util/PathText.h"

// Names on this side are bytes of a single-byte code page or UTF-8, whose bytes never hide a "\".
bool SystemLeadByte(unsigned char)
{
    return false;
}
