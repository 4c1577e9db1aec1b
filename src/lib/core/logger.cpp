#include "src/lib/core/logger.h"

#include "compat/fs/file_ownership.h"
#include "compat/thread/fork_guarded_mutex.h"
#include "sdk/core/utils/secrets/live_secrets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace lumara::log_part {

void AppendPointer(std::string& out, const void* pointer) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    out += text;
}

}  // namespace lumara::log_part

namespace {

bool IsDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A LogPath folder that does not exist yet is made, with its missing parents, private to the user: the logs
// may hold what users type into connection strings. Existing folders are left as they are.
bool MakePrivateDirectories(const std::string& directory) {
    for (std::size_t cut = directory.find('/', 1); cut != std::string::npos; cut = directory.find('/', cut + 1)) {
        const std::string prefix = directory.substr(0, cut);
        if (::mkdir(prefix.c_str(), S_IRWXU) != 0 && errno != EEXIST) return false;
    }
    return IsDirectory(directory);
}

// The text after the last '/', or after the last '\' when there is no '/', or the whole text.
std::string_view BaseName(std::string_view path) {
    std::size_t cut = path.rfind('/');
    if (cut == std::string_view::npos) cut = path.rfind('\\');
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The folder a path names, spelled without empty and "." parts and without a trailing '/': "logs/link//"
// and "logs/link/." name the link itself, which must then be seen as one, not as the folder it leads to.
std::string FolderPathOf(const std::string& path) {
    if (path.empty()) return {};
    std::string folder = path.front() == '/' ? "/" : "";
    for (std::size_t at = 0; at < path.size();) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + at, end - at);
        if (!part.empty() && part != ".") {
            if (!folder.empty() && folder.back() != '/') folder += '/';
            folder += part;
        }
        at = end + 1;
    }
    return folder.empty() ? "." : folder;
}

// The log folder, opened once it is known to be one no other user could change, nor any folder on its way
// from the root: files are then opened in it by name, so a folder replaced after the check is never
// written to. -1, after a warning on the standard error stream (the log cannot hold it), for a folder that
// fails.
int OpenTrustedFolder(const std::string& directory) {
    const std::string path = FolderPathOf(directory);
    const compat::fs::Descriptor entry(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat named {};
    std::string distrust = entry && ::fstat(entry.Get(), &named) == 0 ? compat::fs::DistrustOfFolder(entry.Get())
                                                                       : "it cannot be read";
    if (distrust.empty()) distrust = compat::fs::WhyOthersMayChangePath(path);
    const int fd = distrust.empty() ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    struct stat opened {};
    if (distrust.empty() && (fd < 0 || ::fstat(fd, &opened) != 0 || opened.st_dev != named.st_dev ||
                             opened.st_ino != named.st_ino)) {
        distrust = "it changed while it was opened";
    }
    if (distrust.empty()) return fd;
    if (fd >= 0) ::close(fd);
    std::fprintf(stderr, "WARN: the driver log is off: the LogPath folder %s may not hold this user's log: %s\n",
                 path.c_str(), distrust.c_str());
    std::fflush(stderr);
    return -1;
}

// Log files may hold what users type into connection strings: private to the user, never written through
// a symbolic link planted under a predictable name, and never anything but a regular file of our own (a
// FIFO would block the caller, a device or another user's file is not ours to append to). A file of ours
// that others may read (left by an older driver, or made by hand) is made private before anything is added.
int OpenPrivateAppendFile(int folder_fd, const std::string& name) {
    const int fd = ::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                            S_IRUSR | S_IWUSR);
    if (fd < 0) return -1;
    struct stat status {};
    const bool ours = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
    if (!ours || ((status.st_mode & 077) != 0 && ::fchmod(fd, S_IRUSR | S_IWUSR) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

Logger::Logger()
    : creator_thread_id_(ThreadIdText()),
      fork_registration_(
          std::make_unique<compat::thread::ForkRegistration>(compat::thread::LockAroundForkHandlers(mutex_))) {}

Logger::~Logger() {
    CloseLogFile();
    if (folder_fd_ >= 0) ::close(folder_fd_);
}

void Logger::ApplySettings(const std::optional<std::string>& level_text, const std::optional<std::string>& path) {
    std::optional<int32_t> level = OFF;
    if (level_text) level = ParseLogLevel(*level_text);
    if (!level || (*level > OFF && (!path || path->empty()))) {
        Configure(OFF, "");
        return;
    }
    Configure(*level, path.value_or(""));
}

bool Logger::Configure(int32_t level, const std::string& path) {
    std::string directory = FolderPathOf(path);
    if (!directory.empty() && directory.back() != '/') directory += '/';

    std::lock_guard<std::mutex> lock(mutex_);
    if (level > OFF && !IsDirectory(directory) && !MakePrivateDirectories(directory)) return false;
    if (level == level_.load() && directory == directory_) return level <= WARN || fd_ >= 0;

    const int folder_fd = level > OFF ? OpenTrustedFolder(directory) : -1;
    if (folder_fd_ >= 0) ::close(folder_fd_);
    folder_fd_ = folder_fd;
    if (level > OFF && folder_fd < 0) {
        // Left off rather than written where another user could read or redirect it.
        level_.exchange(OFF);
        directory_.clear();
        file_path_.clear();
        CloseLogFile();
        return false;
    }
    level_.exchange(level);
    directory_ = directory;
    file_path_ = level > OFF ? directory_ + BuildFileName() : std::string();
    if (level == ERROR || level == WARN) {
        // Opened by the first line that is written.
        CloseLogFile();
        return true;
    }
    OpenLogFile();
    return level == OFF || fd_ >= 0;
}

const char* Logger::LevelToString(int32_t level) noexcept {
    switch (level) {
        case ERROR: return "ERROR";
        case WARN: return "WARN";
        case INFO: return "INFO";
        case DEBUG: return "DEBUG";
        case TRACE: return "TRACE";
        default: return "OFF";
    }
}

std::optional<int32_t> Logger::ParseLogLevel(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (upper.size() >= 4 && upper.compare(0, 4, "LOG_") == 0) upper.erase(0, 4);
    if (upper == "0" || upper == "OFF") return OFF;
    if (upper == "1" || upper == "2" || upper == "FATAL" || upper == "ERROR") return ERROR;
    if (upper == "3" || upper == "WARNING" || upper == "WARN") return WARN;
    if (upper == "4" || upper == "INFO") return INFO;
    if (upper == "5" || upper == "DEBUG") return DEBUG;
    if (upper == "6" || upper == "TRACE") return TRACE;
    return std::nullopt;
}

std::string Logger::FormatTimestamp() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm broken{};
    ::gmtime_r(&now.tv_sec, &broken);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &broken);
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(now.tv_nsec / 1000000));
    return text;
}

std::string Logger::ThreadIdText() {
    return std::to_string(::gettid());
}

std::string Logger::CurrentFilePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return file_path_;
}

std::string Logger::BuildFileName() const {
    return "lumara_tid" + creator_thread_id_ + "_" + std::to_string(file_counter_) + ".log";
}

void Logger::OpenLogFile() {
    if (level_.load() == OFF) {
        CloseLogFile();
        return;
    }
    const int fd = folder_fd_ < 0 ? -1 : OpenPrivateAppendFile(folder_fd_, BuildFileName());
    CloseLogFile();
    if (fd >= 0) {
        fd_ = fd;
        return;
    }
    level_.exchange(OFF);
    file_path_.clear();
}

void Logger::CloseLogFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void Logger::RotateIfNeeded() {
    struct stat status {};
    if (::fstatat(folder_fd_, BuildFileName().c_str(), &status, 0) != 0) {
        // Removed or moved meanwhile: start the same name afresh.
        CloseLogFile();
        OpenLogFile();
        return;
    }
    if (static_cast<uint64_t>(status.st_size) < kRotationBytes) return;
    CloseLogFile();
    ++file_counter_;
    file_path_ = directory_ + BuildFileName();
    OpenLogFile();
}

void Logger::WriteToFile(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd_, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool Logger::BeginLine(std::unique_lock<std::mutex>& lock, int32_t level, int32_t admitted_as, const char* file,
                       int line, const char* function) {
    lock.lock();
    if (!ShouldLog(admitted_as)) return false;
    if (fd_ < 0) {
        OpenLogFile();
        if (fd_ < 0) return false;
    }
    RotateIfNeeded();
    if (!ShouldLog(admitted_as) || fd_ < 0) return false;

    line_.clear();
    line_ += FormatTimestamp();
    line_ += ": ";
    line_ += LevelToString(level);
    line_ += ": tid(";
    line_ += ThreadIdText();
    line_ += "): ";
    line_ += BaseName(file);
    line_ += '(';
    line_ += std::to_string(line);
    line_ += "): ";
    line_ += function;
    line_ += ": ";
    header_length_ = line_.size();
    return true;
}

void Logger::EndLine() {
    // The message may quote what a request carried: it passes the live secrets before it is written. The
    // header is the driver's own and holds none.
    Zuro::Utils::Secrets::MaskTail(line_, header_length_);
    line_ += '\n';
    WriteToFile(line_);
}

void Logger::WriteRaw(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (level_.load() == OFF) return;
    if (fd_ < 0) {
        OpenLogFile();
        if (fd_ < 0) return;
    }
    RotateIfNeeded();
    if (level_.load() != OFF && fd_ >= 0) WriteToFile(text);
}

void Logger::ReportLoggerFailure(const char* reason) noexcept {
    if (reason != nullptr) {
        std::fprintf(stderr, "Exception from logger: %s\n", reason);
    } else {
        std::fputs("Unknown exception from logger\n", stderr);
    }
    std::fflush(stderr);
}
