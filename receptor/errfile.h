// Numbered error files of the receptor pipeline and the chaining of its steps.
//
// Step n (0 rcpbound, 1 rcpgrid, 2 rcpmerge) reports the input errors that
// stop it through "<n>error.txt": one record per text line, each a blank
// followed by the text in CP949, CR LF line ends, the last line the code line.
// A later step does not start while an earlier step's error file exists.
#pragma once

#include <string>
#include <vector>

#include "record_io.h"

namespace rcp {

inline constexpr const char* kStep0ErrorFile = "0error.txt";
inline constexpr const char* kStep1ErrorFile = "1error.txt";
inline constexpr const char* kStep2ErrorFile = "2error.txt";

// The text lines (CP949 bytes, without the leading blank) of error `code`:
// 1 to 5, 101, 102 or 201. Throws std::invalid_argument for any other code.
const std::vector<std::string>& error_lines(int code);

// Writes the error file `file_name` (open-or-create, an older one replaced):
// one list-form record per line.
void write_error_file(const std::string& file_name, const std::vector<std::string>& lines);

// write_error_file with the lines of `code`.
void raise_error(const std::string& file_name, int code);

// Probes for an earlier step's error file by creating it new and deleting the
// empty probe again. Returns true when the step may go on; false when the
// file exists or cannot be created: the program then ends at once with exit
// status 0, no message and no file written.
[[nodiscard]] bool check_previous_step(const std::string& error_file_name);

// End of a step after a fatal read: prints "<program>: <message>" on standard
// error, deletes the outputs of this step given in `outputs` (so the next step
// cannot run on stale data) and returns the exit status to use (1).
int fail_step(const char* program, const FatalError& error,
              const std::vector<std::string>& outputs);

}  // namespace rcp
