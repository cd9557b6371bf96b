// Texts of the program's string table. Every user-visible text is loaded by id at the moment it is
// used, so nothing is cached and a text always reflects the resources of the running program.
#pragma once

#include <cstddef>
#include <string>

namespace quenmarl {

// Buffer a text is loaded into, terminating null included: a longer text is cut to 511 characters.
constexpr std::size_t kStringResourceChars = 512;

// The text of string-table entry `id`, or an empty text when there is no such entry. Texts that
// hold %s, %u or %d are formats: pass them to Format through FormatString::Trusted.
std::wstring LoadStringResource(unsigned int id);

}  // namespace quenmarl
