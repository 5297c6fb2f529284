// SPDX-License-Identifier: MIT
// The table of byte shuffles that the table kernels (tables.h, SSSE3 and
// AVX2) and the vector kernel (vectors.h) write each group of 8 bytes
// through. Plain data, built by the compiler: no instruction set of its own.
#pragma once

#include <array>
#include <cstdint>

// The table: each input byte has a class, kept (0), dropped (1: a blank
// after a blank, a newline or the start of the input outside a token) or
// doubled (2: a newline), and a group of 8 bytes' classes read as a base-3
// number, first byte lowest, picks one of the 3^8 entries. An entry is the
// byte shuffle that writes the group's output: the positions of its bytes, a
// doubled one twice. Byte 15 of an entry holds the output's length, where it
// is harmless: an output of 15 bytes or fewer never uses that position, and
// the one of 16 (eight newlines) takes byte 16 % 16 = 0 there, a newline.
// The table is 6561 x 16 bytes, 102.5 KiB; real input touches few of them
// (a few KiB for lines of numbers).
inline constexpr unsigned table_entries = 6561;

constexpr std::array<std::array<uint8_t, 16>, table_entries> make_group_table()
{
    std::array<std::array<uint8_t, 16>, table_entries> table{};
    for (unsigned number = 0; number < table_entries; ++number) {
        unsigned digits = number, length = 0;
        for (uint8_t byte = 0; byte < 8; ++byte, digits /= 3) {
            unsigned copies = digits % 3 == 0 ? 1 : digits % 3 == 1 ? 0 : 2;
            for (; copies > 0; --copies)
                table[number][length++] = byte;
        }
        table[number][15] = (uint8_t)length;
    }
    return table;
}
alignas(64) inline constexpr std::array<std::array<uint8_t, 16>, table_entries> group_table =
    make_group_table();

// The length in byte 15, checked as the table's comment states it.
constexpr bool length_in_byte_15_is_harmless()
{
    for (unsigned number = 0; number < table_entries; ++number) {
        unsigned length = group_table[number][15];
        if (length > 16 || (length == 16 && number != table_entries - 1))
            return false;
    }
    return group_table[table_entries - 1][15] == 16 && (16 & 0x8f) == 0;
}
static_assert(length_in_byte_15_is_harmless(), "a group's output would overwrite its length");
