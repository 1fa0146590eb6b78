#pragma once
// Numbered errors raised by the compilers and the compiled-file reader.
namespace tarvo::compiled {

inline constexpr int kOutOfMemory = 32;          // output buffer full
inline constexpr int kCannotOpenFile = 111;      // a source or file that cannot be opened
inline constexpr int kWriteFailed = 120;         // the output could not be written
inline constexpr int kDamagedCompiledFile = 186; // a compiled file that fails its checks (a read error)
inline constexpr int kHelpWithoutChapters = 343;
inline constexpr int kHelpEmptySource = 344;

}  // namespace tarvo::compiled
