#include "platform/linux/terminal/TerminalCp437.h"

#include <array>

namespace brim::linuxpc {

namespace {

// Bytes 1 to 31 and 7Fh show the glyphs of the PC's character generator, not control functions.
constexpr std::array<std::string_view, 256> kUtf8 = {
    " ",  // 00
    "\xe2\x98\xba",  // 01
    "\xe2\x98\xbb",  // 02
    "\xe2\x99\xa5",  // 03
    "\xe2\x99\xa6",  // 04
    "\xe2\x99\xa3",  // 05
    "\xe2\x99\xa0",  // 06
    "\xe2\x80\xa2",  // 07
    "\xe2\x97\x98",  // 08
    "\xe2\x97\x8b",  // 09
    "\xe2\x97\x99",  // 0A
    "\xe2\x99\x82",  // 0B
    "\xe2\x99\x80",  // 0C
    "\xe2\x99\xaa",  // 0D
    "\xe2\x99\xab",  // 0E
    "\xe2\x98\xbc",  // 0F
    "\xe2\x96\xba",  // 10
    "\xe2\x97\x84",  // 11
    "\xe2\x86\x95",  // 12
    "\xe2\x80\xbc",  // 13
    "\xc2\xb6",  // 14
    "\xc2\xa7",  // 15
    "\xe2\x96\xac",  // 16
    "\xe2\x86\xa8",  // 17
    "\xe2\x86\x91",  // 18
    "\xe2\x86\x93",  // 19
    "\xe2\x86\x92",  // 1A
    "\xe2\x86\x90",  // 1B
    "\xe2\x88\x9f",  // 1C
    "\xe2\x86\x94",  // 1D
    "\xe2\x96\xb2",  // 1E
    "\xe2\x96\xbc",  // 1F
    " ",  // 20
    "!",  // 21
    "\x22",  // 22
    "#",  // 23
    "$",  // 24
    "%",  // 25
    "&",  // 26
    "'",  // 27
    "(",  // 28
    ")",  // 29
    "*",  // 2A
    "+",  // 2B
    ",",  // 2C
    "-",  // 2D
    ".",  // 2E
    "/",  // 2F
    "0",  // 30
    "1",  // 31
    "2",  // 32
    "3",  // 33
    "4",  // 34
    "5",  // 35
    "6",  // 36
    "7",  // 37
    "8",  // 38
    "9",  // 39
    ":",  // 3A
    ";",  // 3B
    "<",  // 3C
    "=",  // 3D
    ">",  // 3E
    "?",  // 3F
    "@",  // 40
    "A",  // 41
    "B",  // 42
    "C",  // 43
    "D",  // 44
    "E",  // 45
    "F",  // 46
    "G",  // 47
    "H",  // 48
    "I",  // 49
    "J",  // 4A
    "K",  // 4B
    "L",  // 4C
    "M",  // 4D
    "N",  // 4E
    "O",  // 4F
    "P",  // 50
    "Q",  // 51
    "R",  // 52
    "S",  // 53
    "T",  // 54
    "U",  // 55
    "V",  // 56
    "W",  // 57
    "X",  // 58
    "Y",  // 59
    "Z",  // 5A
    "[",  // 5B
    "\x5c",  // 5C
    "]",  // 5D
    "^",  // 5E
    "_",  // 5F
    "`",  // 60
    "a",  // 61
    "b",  // 62
    "c",  // 63
    "d",  // 64
    "e",  // 65
    "f",  // 66
    "g",  // 67
    "h",  // 68
    "i",  // 69
    "j",  // 6A
    "k",  // 6B
    "l",  // 6C
    "m",  // 6D
    "n",  // 6E
    "o",  // 6F
    "p",  // 70
    "q",  // 71
    "r",  // 72
    "s",  // 73
    "t",  // 74
    "u",  // 75
    "v",  // 76
    "w",  // 77
    "x",  // 78
    "y",  // 79
    "z",  // 7A
    "{",  // 7B
    "|",  // 7C
    "}",  // 7D
    "~",  // 7E
    "\xe2\x8c\x82",  // 7F
    "\xc3\x87",  // 80
    "\xc3\xbc",  // 81
    "\xc3\xa9",  // 82
    "\xc3\xa2",  // 83
    "\xc3\xa4",  // 84
    "\xc3\xa0",  // 85
    "\xc3\xa5",  // 86
    "\xc3\xa7",  // 87
    "\xc3\xaa",  // 88
    "\xc3\xab",  // 89
    "\xc3\xa8",  // 8A
    "\xc3\xaf",  // 8B
    "\xc3\xae",  // 8C
    "\xc3\xac",  // 8D
    "\xc3\x84",  // 8E
    "\xc3\x85",  // 8F
    "\xc3\x89",  // 90
    "\xc3\xa6",  // 91
    "\xc3\x86",  // 92
    "\xc3\xb4",  // 93
    "\xc3\xb6",  // 94
    "\xc3\xb2",  // 95
    "\xc3\xbb",  // 96
    "\xc3\xb9",  // 97
    "\xc3\xbf",  // 98
    "\xc3\x96",  // 99
    "\xc3\x9c",  // 9A
    "\xc2\xa2",  // 9B
    "\xc2\xa3",  // 9C
    "\xc2\xa5",  // 9D
    "\xe2\x82\xa7",  // 9E
    "\xc6\x92",  // 9F
    "\xc3\xa1",  // A0
    "\xc3\xad",  // A1
    "\xc3\xb3",  // A2
    "\xc3\xba",  // A3
    "\xc3\xb1",  // A4
    "\xc3\x91",  // A5
    "\xc2\xaa",  // A6
    "\xc2\xba",  // A7
    "\xc2\xbf",  // A8
    "\xe2\x8c\x90",  // A9
    "\xc2\xac",  // AA
    "\xc2\xbd",  // AB
    "\xc2\xbc",  // AC
    "\xc2\xa1",  // AD
    "\xc2\xab",  // AE
    "\xc2\xbb",  // AF
    "\xe2\x96\x91",  // B0
    "\xe2\x96\x92",  // B1
    "\xe2\x96\x93",  // B2
    "\xe2\x94\x82",  // B3
    "\xe2\x94\xa4",  // B4
    "\xe2\x95\xa1",  // B5
    "\xe2\x95\xa2",  // B6
    "\xe2\x95\x96",  // B7
    "\xe2\x95\x95",  // B8
    "\xe2\x95\xa3",  // B9
    "\xe2\x95\x91",  // BA
    "\xe2\x95\x97",  // BB
    "\xe2\x95\x9d",  // BC
    "\xe2\x95\x9c",  // BD
    "\xe2\x95\x9b",  // BE
    "\xe2\x94\x90",  // BF
    "\xe2\x94\x94",  // C0
    "\xe2\x94\xb4",  // C1
    "\xe2\x94\xac",  // C2
    "\xe2\x94\x9c",  // C3
    "\xe2\x94\x80",  // C4
    "\xe2\x94\xbc",  // C5
    "\xe2\x95\x9e",  // C6
    "\xe2\x95\x9f",  // C7
    "\xe2\x95\x9a",  // C8
    "\xe2\x95\x94",  // C9
    "\xe2\x95\xa9",  // CA
    "\xe2\x95\xa6",  // CB
    "\xe2\x95\xa0",  // CC
    "\xe2\x95\x90",  // CD
    "\xe2\x95\xac",  // CE
    "\xe2\x95\xa7",  // CF
    "\xe2\x95\xa8",  // D0
    "\xe2\x95\xa4",  // D1
    "\xe2\x95\xa5",  // D2
    "\xe2\x95\x99",  // D3
    "\xe2\x95\x98",  // D4
    "\xe2\x95\x92",  // D5
    "\xe2\x95\x93",  // D6
    "\xe2\x95\xab",  // D7
    "\xe2\x95\xaa",  // D8
    "\xe2\x94\x98",  // D9
    "\xe2\x94\x8c",  // DA
    "\xe2\x96\x88",  // DB
    "\xe2\x96\x84",  // DC
    "\xe2\x96\x8c",  // DD
    "\xe2\x96\x90",  // DE
    "\xe2\x96\x80",  // DF
    "\xce\xb1",  // E0
    "\xc3\x9f",  // E1
    "\xce\x93",  // E2
    "\xcf\x80",  // E3
    "\xce\xa3",  // E4
    "\xcf\x83",  // E5
    "\xc2\xb5",  // E6
    "\xcf\x84",  // E7
    "\xce\xa6",  // E8
    "\xce\x98",  // E9
    "\xce\xa9",  // EA
    "\xce\xb4",  // EB
    "\xe2\x88\x9e",  // EC
    "\xcf\x86",  // ED
    "\xce\xb5",  // EE
    "\xe2\x88\xa9",  // EF
    "\xe2\x89\xa1",  // F0
    "\xc2\xb1",  // F1
    "\xe2\x89\xa5",  // F2
    "\xe2\x89\xa4",  // F3
    "\xe2\x8c\xa0",  // F4
    "\xe2\x8c\xa1",  // F5
    "\xc3\xb7",  // F6
    "\xe2\x89\x88",  // F7
    "\xc2\xb0",  // F8
    "\xe2\x88\x99",  // F9
    "\xc2\xb7",  // FA
    "\xe2\x88\x9a",  // FB
    "\xe2\x81\xbf",  // FC
    "\xc2\xb2",  // FD
    "\xe2\x96\xa0",  // FE
    " ",  // FF
};

// The same table reduced to ASCII, 16 bytes a line. In the box-drawing rows every corner and junction is '+',
// every horizontal line '-' and every vertical one '|', so that dividers meet their frames.
constexpr std::string_view kAscii =
    " oo*****#o#*****"
    "><|!PS-|^v><L-^v"
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?"
    "@ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmno"
    "pqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA"
    "EeEooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    "###|++++++|+++++"
    "++++-++++++++-++"
    "+++++++++++#####"
    "aBGpSsutFOOd8fen"
    "=+><||/~o..vn2# ";
static_assert(kAscii.size() == 256);

}  // namespace

std::string_view Cp437ToUtf8(std::uint8_t byte) { return kUtf8[byte]; }

char Cp437ToAscii(std::uint8_t byte) { return kAscii[byte]; }

}  // namespace brim::linuxpc
