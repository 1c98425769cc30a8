// The tables of texts/ are looked up by an enum's value: each holds one entry per value, in the
// enum's order, which this checks when the program is compiled. Includes nothing.
#pragma once

namespace texts {

template <typename Entry, decltype(sizeof 0) N, typename Key>
constexpr bool oneEntryPerValueInOrder(const Entry (&table)[N], Key Entry::*key, Key last) {
    int next = 0;
    for (const Entry& entry : table) {
        if (static_cast<int>(entry.*key) != next++) return false;
    }
    return next == static_cast<int>(last) + 1;
}

}  // namespace texts
