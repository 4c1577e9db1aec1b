#include "runtime/wrapper/interpreter_line.h"

#include "runtime/wrapper/read_at.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace Zuro::Crt::Process {
namespace {

// What every kernel reads of a script to find its interpreter: older ones cut the line at 127 bytes without
// a word (their buffer ends in a zero), later ones read 255 and refuse a line that does not fit. A line
// that fits in the smaller names the same interpreter to both.
constexpr std::size_t kLineBuffer = 128;

constexpr std::string_view kBlanks = " \t";

}  // namespace

InterpreterLine ReadInterpreterLine(int fd) {
    InterpreterLine line;
    char buffer[kLineBuffer];
    const ssize_t size = ReadAt(fd, 0, buffer, sizeof(buffer));
    if (size < 0) {
        line.untold = std::string("its first line cannot be read to see what starts it: ") + std::strerror(errno);
        return line;
    }
    const std::string_view read(buffer, static_cast<std::size_t>(size));
    if (!read.starts_with("#!")) return line;
    const std::size_t end = read.find('\n');
    if (end == std::string_view::npos && read.size() == sizeof(buffer)) {
        line.untold = "its first line is longer than the " + std::to_string(kLineBuffer - 1) +
                      " bytes every kernel reads of it";
        return line;
    }
    std::string_view text = read.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
    if (text.find('\0') != std::string_view::npos) {
        line.untold = "its first line holds a zero byte";
        return line;
    }
    const std::size_t last = text.find_last_not_of(kBlanks);
    // A line naming no interpreter starts nothing: the kernel refuses the file.
    if (last == std::string_view::npos) return line;
    text = text.substr(0, last + 1);
    const std::size_t name = text.find_first_not_of(kBlanks);
    const std::size_t blank = text.find_first_of(kBlanks, name);
    line.script = true;
    line.interpreter = std::string(text.substr(name, blank - name));
    if (blank != std::string_view::npos) line.argument = std::string(text.substr(text.find_first_not_of(kBlanks, blank)));
    return line;
}

}  // namespace Zuro::Crt::Process
