#include "smshubd/job_handover.h"

#include "common/file_replace.h"
#include "smshubd/api_status.h"
#include "smshubd/job_files.h"
#include "smshubd/outbox.h"
#include "smshubd/sockets.h"
#include "smshubd/state.h"

#include <algorithm>
#include <dirent.h>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view api_prefix = "api ";

// One line of the list: the hand-overs so far, a blank, the datagram text.
struct handed_job {
    int tries = 0;
    std::string text;
};

std::vector<std::string_view> lines_of(std::string_view bytes) {
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        lines.push_back(bytes.substr(0, end));
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    }
    return lines;
}

std::vector<handed_job> read_handed_jobs() {
    std::vector<handed_job> jobs;
    std::optional<std::string> bytes = read_file_contents(handed_jobs_path);
    if (!bytes) return jobs;
    for (std::string_view line : lines_of(*bytes)) {
        std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos || blank + 1 == line.size()) continue;
        jobs.push_back({std::atoi(std::string(line.substr(0, blank)).c_str()), std::string(line.substr(blank + 1))});
    }
    return jobs;
}

std::string line_of(const handed_job& job) { return std::to_string(job.tries) + " " + job.text + "\n"; }

// Replaces the list by the lines kept; no file when none is.
void write_handed_jobs(const std::string& kept) {
    if (kept.empty()) {
        unlink(handed_jobs_path);
    } else if (!replace_file_contents(handed_jobs_path, kept)) {
        syslog(LOG_ERR, "smshubd: cannot rewrite %s", handed_jobs_path);
    }
}

// A job whose file is gone was done by the worker: its sent-items record is due. True then.
bool release_if_done(const std::string& path) {
    if (access(path.c_str(), F_OK) == 0) return false;
    release_job_record(path);
    return true;
}

std::string job_path(std::string_view text) {
    return std::string(text.starts_with(api_prefix) ? text.substr(api_prefix.size()) : text);
}

void send_to_worker(std::string_view text, std::size_t padded_size) {
    std::string datagram(text);
    datagram.resize(std::max(padded_size, datagram.size() + 1), '\0');
    send_loopback_datagram(worker_port, datagram);
}

}  // namespace

void hand_job_to_worker(std::string_view text, std::size_t padded_size) {
    std::string line = line_of({0, std::string(text)});
    int fd = open(handed_jobs_path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    struct stat before{};
    bool sized = fd >= 0 && fstat(fd, &before) == 0;
    bool listed = sized && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // A line written in part (no room) would run into the next one: it is cut off again.
    if (sized && !listed && ftruncate(fd, before.st_size) != 0) {
        syslog(LOG_ERR, "smshubd: cannot cut a torn line off %s", handed_jobs_path);
    }
    if (fd >= 0) listed = close(fd) == 0 && listed;
    if (!listed) {
        // An unlisted job is never given up, so its record goes out with it.
        syslog(LOG_ERR, "smshubd: cannot list the job %.*s handed to the worker", static_cast<int>(text.size()), text.data());
        release_job_record(job_path(text));
    }
    send_to_worker(text, padded_size);
}

bool resend_lost_jobs() {
    std::vector<handed_job> jobs = read_handed_jobs();
    if (jobs.empty()) return false;
    // The worker's list first: a job it lists before its file is checked is one it holds.
    std::set<std::string, std::less<>> held;
    std::optional<std::string> worker_list = read_file_contents(worker_jobs_path);
    if (worker_list) {
        for (std::string_view line : lines_of(*worker_list)) held.emplace(line);
    }
    std::string kept;
    std::vector<std::string> lost;
    for (handed_job& job : jobs) {
        std::string path = job_path(job.text);
        // A job the worker holds or has done goes out: its sent-items record is due.
        if (release_if_done(path)) continue;
        if (held.contains(job.text)) {
            release_job_record(path);
            kept += line_of(job);
            continue;
        }
        if (job.tries >= max_handover_retries) {
            syslog(LOG_ERR, "smshubd: the worker never took the job %s; it is given up", job.text.c_str());
            if (job.text.starts_with(api_prefix)) record_api_status(api_id_from_name(path), api_status_system_busy);
            drop_job_record(path);
            unlink(path.c_str());
            continue;
        }
        ++job.tries;
        kept += line_of(job);
        lost.push_back(job.text);
    }
    write_handed_jobs(kept);
    for (const std::string& text : lost) send_to_worker(text, 0);
    return !lost.empty();
}

void release_done_job_records() {
    std::vector<handed_job> jobs = read_handed_jobs();
    std::string kept;
    bool released = false;
    for (const handed_job& job : jobs) {
        if (release_if_done(job_path(job.text))) {
            released = true;
        } else {
            kept += line_of(job);
        }
    }
    if (released) write_handed_jobs(kept);
}

void drop_unlisted_job_records() {
    // A list that is there and cannot be read names nothing for sure: every record stays.
    if (access(handed_jobs_path, F_OK) == 0 && !read_file_contents(handed_jobs_path)) return;
    std::set<std::string, std::less<>> listed;
    for (const handed_job& job : read_handed_jobs()) listed.insert(job_record_path(job_path(job.text)));
    const std::string directory = directory_of(job_record_prefix);
    const std::string_view prefix = std::string_view(job_record_prefix).substr(directory.size() + 1);
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> unlisted;
    while (const dirent* entry = readdir(dir)) {
        std::string path = directory + "/" + entry->d_name;
        if (std::string_view(entry->d_name).starts_with(prefix) && !listed.contains(path)) unlisted.push_back(path);
    }
    closedir(dir);
    for (const std::string& record : unlisted) {
        // Job files are made in /tmp, and their records are named after them.
        std::string job = "/tmp/" + record.substr(directory.size() + 1 + prefix.size());
        syslog(LOG_WARNING, "smshubd: the job %s was never handed to the worker; it and its sent-items record are removed",
               job.c_str());
        // An API job's name carries its message id: it is reported as not sent.
        if (std::int32_t id = api_id_from_name(job); id > 0) record_api_status(id, api_status_system_busy);
        unlink(record.c_str());
        if (job != "/tmp/") unlink(job.c_str());
    }
}
