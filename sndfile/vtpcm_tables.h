#pragma once
// The constants of the VTPCM format, laid out as the format describes them. The codec
// derives its working tables from these at compile time (vtpcm.cpp); nothing here is
// changed or reordered for speed.
//
// A sample value v is the unsigned 8-bit sample less 128 (-128 ... 127). A block of 19
// samples has a scale S (0 ... 15) and codes each sample as one of 16 levels of row S.

#include "platform/types.h"

#include <cstdint>

constexpr int kVtpcmScaleCount = 16;
constexpr int kVtpcmLevelCount = 16;
constexpr int kVtpcmRate3TableCount = 4;
constexpr int kVtpcmRate3CodeCount = 8;
constexpr int kVtpcmRate2TableCount = 8;
constexpr int kVtpcmRate2CodeCount = 4;

// The sample values each scale covers. A block takes the smallest scale whose interval
// holds both its largest value (at least 0) and its smallest value (at most 0).
// scale S                                                       0     1     2     3     4     5     6     7     8     9    10    11    12    13    14    15
inline constexpr int kVtpcmScaleLowest[kVtpcmScaleCount] =  {   -8,  -10,  -12,  -14,  -17,  -21,  -27,  -34,  -40,  -48,  -59,  -72,  -85, -102, -127, -128};
inline constexpr int kVtpcmScaleHighest[kVtpcmScaleCount] = {    7,    9,   11,   13,   15,   18,   24,   30,   35,   43,   52,   63,   75,   90,  112,  127};

// Dequantisation: row S gives the output sample for each level 0 ... 15. Level 8 is
// always silence.
inline constexpr BYTE kVtpcmLevels[kVtpcmScaleCount][kVtpcmLevelCount] = {
    // 0    1    2    3    4    5    6    7    8    9   10   11   12   13   14   15     S
    {120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135}, //  0
    {118, 119, 120, 122, 123, 124, 125, 127, 128, 129, 131, 132, 133, 134, 136, 137}, //  1
    {116, 117, 119, 120, 122, 123, 125, 126, 128, 130, 131, 133, 134, 136, 137, 139}, //  2
    {114, 116, 117, 119, 121, 123, 124, 126, 128, 130, 132, 133, 135, 137, 139, 140}, //  3
    {112, 114, 116, 118, 120, 122, 124, 126, 128, 130, 132, 134, 136, 138, 140, 142}, //  4
    {108, 110, 113, 115, 118, 120, 123, 125, 128, 131, 133, 136, 138, 141, 143, 146}, //  5
    {102, 105, 108, 112, 115, 118, 121, 125, 128, 131, 135, 138, 141, 144, 148, 151}, //  6
    { 96, 100, 104, 108, 112, 116, 120, 124, 128, 132, 136, 140, 144, 148, 152, 156}, //  7
    { 90,  95,  99, 104, 109, 114, 118, 123, 128, 133, 138, 142, 147, 152, 157, 161}, //  8
    { 82,  88,  93,  99, 105, 111, 116, 122, 128, 134, 140, 145, 151, 157, 163, 168}, //  9
    { 72,  79,  86,  93, 100, 107, 114, 121, 128, 135, 142, 149, 156, 163, 170, 177}, // 10
    { 60,  68,  77,  85,  94, 102, 111, 119, 128, 137, 145, 154, 162, 171, 179, 188}, // 11
    { 48,  58,  68,  78,  88,  98, 108, 118, 128, 138, 148, 158, 168, 178, 188, 198}, // 12
    { 32,  44,  56,  68,  80,  92, 104, 116, 128, 140, 152, 164, 176, 188, 200, 212}, // 13
    {  8,  23,  38,  53,  68,  83,  98, 113, 128, 143, 158, 173, 188, 203, 218, 233}, // 14
    {  1,   2,  20,  38,  56,  74,  92, 110, 128, 146, 164, 182, 200, 218, 236, 254}, // 15
};

// Transitions of the level walk. The walk's state is a level and a direction (falling or
// rising); a code picks the new level from the cell of the chosen table in the row of the
// current level and the column of the current direction. Each cell lists the new level
// for every code as one hexadecimal digit, code 0 first: in 0x012347AD code 0 leads to
// level 0, code 5 to level 7 and code 7 to level 13.

// Rate 3: four tables, codes 0 ... 7.
inline constexpr std::uint32_t kVtpcmRate3Steps[kVtpcmLevelCount][2 * kVtpcmRate3TableCount] = {
    // T0 falling  T0 rising   T1 falling  T1 rising   T2 falling  T2 rising   T3 falling  T3 rising       level
    {0x012347AD, 0x012347AD, 0x146789BE, 0x146789BE, 0x0123469C, 0x1234579D, 0x02456789, 0x146789BE}, //  0
    {0x012347AD, 0x012347AD, 0x146789BE, 0x146789BE, 0x0123469C, 0x134567AD, 0x02456789, 0x146789BE}, //  1
    {0x012347AD, 0x012347AD, 0x146789BE, 0x146789BE, 0x0123469D, 0x145678AD, 0x1345678A, 0x146789BE}, //  2
    {0x123457AD, 0x123457AD, 0x146789BE, 0x146789BE, 0x1234579D, 0x145678AD, 0x1345678A, 0x256789BE}, //  3
    {0x134568AD, 0x134568AD, 0x146789BE, 0x146789BE, 0x1345679D, 0x246789BD, 0x1345678A, 0x256789BE}, //  4
    {0x134568AD, 0x135678AD, 0x146789BE, 0x146789BE, 0x1345679D, 0x246789BD, 0x1345678B, 0x256789BE}, //  5
    {0x245678AD, 0x245678AD, 0x146789BE, 0x146789BE, 0x135678AD, 0x256789BE, 0x1345678B, 0x36789ACE}, //  6
    {0x246789BD, 0x246789BD, 0x146789BE, 0x146789BE, 0x145678AD, 0x256789BE, 0x1345678B, 0x36789ACE}, //  7
    {0x246789BD, 0x246789BD, 0x146789BE, 0x146789BE, 0x146789AD, 0x25789ABE, 0x1356789C, 0x4789ABCE}, //  8
    {0x25789ABD, 0x25789ABD, 0x146789BE, 0x146789BE, 0x146789AD, 0x25789ACE, 0x1356789C, 0x4789ABCE}, //  9
    {0x25789ACE, 0x2579ABCE, 0x146789BE, 0x146789BE, 0x246789BD, 0x2689ABCE, 0x146789AD, 0x4789ABCE}, // 10
    {0x2579ABCE, 0x2579ABCE, 0x146789BE, 0x146789BE, 0x246789BD, 0x2689ABCE, 0x146789AD, 0x5789ABCE}, // 11
    {0x258ABCDE, 0x258ABCDE, 0x146789BE, 0x146789BE, 0x25789ABE, 0x268ABCDE, 0x146789AD, 0x5789ABCE}, // 12
    {0x258BCDEF, 0x258BCDEF, 0x146789BE, 0x146789BE, 0x25789ABE, 0x269BCDEF, 0x146789BE, 0x5789ABCE}, // 13
    {0x258BCDEF, 0x258BCDEF, 0x146789BE, 0x146789BE, 0x2589ABCE, 0x369BCDEF, 0x146789BE, 0x6789ABDF}, // 14
    {0x258BCDEF, 0x258BCDEF, 0x146789BE, 0x146789BE, 0x268ABCDE, 0x369BCDEF, 0x146789BE, 0x6789ABDF}, // 15
};

// Rate 2: eight tables, codes 0 ... 3 (f falling, r rising).
inline constexpr std::uint16_t kVtpcmRate2Steps[kVtpcmLevelCount][2 * kVtpcmRate2TableCount] = {
    // T0f   T0r     T1f     T1r     T2f     T2r     T3f     T3r     T4f     T4r     T5f     T5r     T6f     T6r     T7f     T7r       level
    {0x048D, 0x047A, 0x047A, 0x47AC, 0x147A, 0x468B, 0x0258, 0x1469, 0x1358, 0x1357, 0x0247, 0x1357, 0x1357, 0x1356, 0x0123, 0x0135}, //  0
    {0x148D, 0x158B, 0x147A, 0x47AC, 0x147A, 0x368A, 0x1358, 0x2579, 0x1358, 0x1357, 0x1357, 0x1357, 0x1357, 0x1356, 0x1234, 0x0235}, //  1
    {0x148D, 0x269C, 0x147A, 0x479C, 0x147B, 0x258A, 0x1358, 0x258A, 0x1358, 0x1468, 0x1358, 0x1468, 0x1357, 0x1357, 0x1234, 0x1345}, //  2
    {0x258D, 0x269D, 0x258B, 0x479C, 0x158B, 0x258A, 0x1358, 0x368A, 0x1358, 0x1479, 0x1369, 0x2479, 0x1357, 0x2468, 0x2345, 0x2456}, //  3
    {0x258C, 0x369D, 0x258C, 0x479C, 0x158C, 0x258B, 0x1369, 0x368A, 0x1469, 0x147A, 0x1469, 0x258A, 0x1357, 0x3579, 0x3456, 0x3456}, //  4
    {0x258C, 0x369D, 0x269D, 0x369C, 0x258C, 0x258B, 0x1469, 0x469B, 0x1469, 0x257A, 0x147A, 0x368B, 0x1357, 0x468A, 0x4567, 0x4567}, //  5
    {0x258C, 0x369D, 0x369D, 0x269C, 0x369D, 0x258B, 0x247A, 0x479C, 0x247A, 0x368B, 0x147A, 0x369C, 0x2468, 0x579B, 0x5678, 0x5678}, //  6
    {0x258C, 0x369D, 0x369D, 0x269C, 0x369D, 0x269C, 0x257A, 0x47AC, 0x257A, 0x479C, 0x258B, 0x47AD, 0x2468, 0x68AC, 0x5678, 0x6789}, //  7
    {0x269C, 0x37AD, 0x369D, 0x269C, 0x369D, 0x269C, 0x358B, 0x58AD, 0x368B, 0x58AD, 0x258B, 0x47AD, 0x3579, 0x79BD, 0x6789, 0x789A}, //  8
    {0x269C, 0x37AD, 0x369D, 0x269C, 0x47AD, 0x269C, 0x368B, 0x58BD, 0x479C, 0x58BD, 0x369C, 0x58BE, 0x468A, 0x79BD, 0x789A, 0x789A}, //  9
    {0x269C, 0x37AD, 0x369C, 0x269D, 0x47AD, 0x37AD, 0x469B, 0x69BE, 0x58AD, 0x69BE, 0x479C, 0x58BE, 0x579B, 0x8ACE, 0x89AB, 0x89AB}, // 10
    {0x269C, 0x37AD, 0x368B, 0x37AD, 0x47AD, 0x37AE, 0x579C, 0x69CE, 0x58BE, 0x69BE, 0x57AD, 0x69BE, 0x68AC, 0x8ACE, 0x9ABC, 0x9ABC}, // 11
    {0x269D, 0x27AD, 0x368B, 0x47AD, 0x57AD, 0x47AE, 0x579C, 0x7ACE, 0x68BE, 0x7ACE, 0x68BD, 0x69CE, 0x79BD, 0x8ACE, 0x9ABD, 0xABCD}, // 12
    {0x369D, 0x27BE, 0x368B, 0x58BE, 0x57AD, 0x48BE, 0x57AD, 0x7ACE, 0x79BE, 0x7ACE, 0x79BE, 0x7ACE, 0x8ACE, 0x8ACE, 0xABCE, 0xBCDE}, // 13
    {0x47AE, 0x27BE, 0x358B, 0x58BE, 0x579C, 0x58BE, 0x68AD, 0x7ACE, 0x8ACE, 0x7ACE, 0x8ACE, 0x8ACE, 0x9ACE, 0x8ACE, 0xACDF, 0xBCDE}, // 14
    {0x58BF, 0x27BF, 0x358B, 0x58BF, 0x479B, 0x58BE, 0x69BE, 0x7ADF, 0x8ACE, 0x7ACE, 0x8ACE, 0x8BDF, 0x9ACE, 0x8ACE, 0xACEF, 0xCDEF}, // 15
};
