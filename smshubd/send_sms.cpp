#include "smshubd/send_sms.h"

#include "common/byte_codec.h"
#include "common/file_replace.h"
#include "common/read_descriptor.h"
#include "common/regular_file.h"
#include "common/text_lines.h"
#include "smshubd/action_engine.h"
#include "smshubd/api_status.h"
#include "smshubd/groups.h"
#include "smshubd/job_files.h"
#include "smshubd/job_handover.h"
#include "smshubd/numbers.h"
#include "smshubd/outbox.h"
#include "smshubd/recipient_set.h"
#include "smshubd/sockets.h"
#include "smshubd/state.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view item_end = "^|^";
constexpr std::string_view all_contacts = "__ALL__";
constexpr std::string_view all_groups = "__GALL__";
constexpr std::string_view api_prefix = "api ";

// The argument of a command: the text after its first blank, up to CR or LF.
std::optional<std::string_view> command_argument(std::string_view command) {
    // "send-sms api /x" yields "api /x". A command that ends in its blank yields an empty
    // argument, which the path check later refuses.
    std::size_t blank = command.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    std::string_view rest = command.substr(blank + 1);
    return rest.substr(0, rest.find_first_of("\r\n"));
}

// A fixed field up to its first NUL.
std::string_view field_text(std::string_view field) { return field.substr(0, std::min(field.find('\0'), field.size())); }

// The items of a list, each ended by "^|^"; text after the last end is not an item.
std::vector<std::string_view> list_items(std::string_view list) {
    // "12^|^34^|^5" gives "12" and "34". The items are views into the list, so the request bytes
    // must outlive them.
    std::vector<std::string_view> items;
    for (std::size_t end; (end = list.find(item_end)) != std::string_view::npos;) {
        items.push_back(list.substr(0, end));
        list.remove_prefix(end + item_end.size());
    }
    return items;
}

bool is_whole_list(std::string_view list, std::string_view word) {
    // Matches the bare word or the word as the sole item, such as "__ALL__^|^"; the size test
    // keeps out longer lists that merely begin and end alike.
    return list == word || (list.size() == word.size() + item_end.size() && list.starts_with(word) &&
                            list.ends_with(item_end));
}

// What one request file names: the tagged lists read into the recipient set, the typed numbers
// (one a line, added after every list) and the outbox recipients.
class request_reader {
public:
    request_reader(std::string_view items, recipient_set& set, std::string& numbers, outbox_record_writer& outbox)
        : items_(items), set_(set), numbers_(numbers), outbox_(outbox) {}

    void read_lists() {
        for (std::string_view tag : {std::string_view("NUMBER:"), std::string_view("NAME:"), std::string_view("GROUP:")}) {
            if (items_.size() < tag.size()) return;
            // A list whose tag is absent leaves its bytes to the next tag.
            if (!items_.starts_with(tag)) continue;
            items_.remove_prefix(tag.size());
            if (items_.size() < 4) return;
            std::int64_t length = load_int32(items_.data());
            items_.remove_prefix(4);
            if (length < 0) return;
            if (length == 0) continue;
            std::string_view list = items_.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(length, items_.size())));
            items_.remove_prefix(list.size());
            if (is_whole_list(list, all_contacts)) {
                add_all_contacts(set_);
                outbox_.add_recipient(all_contacts);
                return;
            }
            if (is_whole_list(list, all_groups)) {
                add_all_group_members(set_);
                outbox_.add_recipient(all_groups);
                return;
            }
            std::vector<std::string_view> items = list_items(list);
            if (tag == "NUMBER:") read_numbers(items);
            if (tag == "NAME:") read_names(items);
            if (tag == "GROUP:") read_groups(items);
        }
    }

private:
    void list_number(std::string_view number) {
        numbers_ += number;
        numbers_ += '\n';
    }

    // Typed numbers, one a line of each item; a line that is no number is dropped whole and the
    // outbox names only the numbers kept.
    void read_numbers(const std::vector<std::string_view>& items) {
        for (std::string_view item : items) {
            for (const std::string& line : split_at(item, '\n')) {
                if (std::optional<std::string_view> number = accepted_typed_number(line)) {
                    list_number(*number);
                    outbox_.add_recipient(*number);
                }
            }
        }
    }

    // Pairs: a number and the contact's name, or "0" and a contact name for all its numbers.
    void read_names(const std::vector<std::string_view>& items) {
        // A last item without a partner is ignored. "555^|^Ann^|^0^|^Bob^|^" lists 555 and adds
        // all of Bob's numbers, with Ann and Bob as outbox recipients.
        for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
            std::string_view first = items[i];
            std::string_view name = items[i + 1];
            if (first != "0") {
                list_number(first);
            } else {
                int known = add_contact_numbers(name, set_);
                // The refusal is only noted here and the reading goes on; dispatch_send_job acts
                // on it and removes the finished job file.
                if (sms_server.api_job && sms_server.api_refused == 0 && known == 0) sms_server.api_refused = 1;
            }
            outbox_.add_recipient(name);
        }
    }

    void read_groups(const std::vector<std::string_view>& items) {
        for (std::string_view group : items) {
            if (sms_server.api_refused == 0 && find_group(group) == nullptr) sms_server.api_refused = 1;
            add_group_members(group, set_);
            outbox_.add_recipient(group);
        }
    }

    std::string_view items_;
    recipient_set& set_;
    std::string& numbers_;
    outbox_record_writer& outbox_;
};

}  // namespace

bool acceptable_request_path(std::string_view path) {
    if (!path.starts_with(request_directory) || path.size() > max_request_path) return false;
    std::string_view name = path.substr(request_directory.size());
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
           std::none_of(name.begin(), name.end(), [](char c) {
               auto byte = static_cast<unsigned char>(c);
               return byte < 0x20 || byte == 0x7f;
           });
}

int open_request_file(std::string_view path) {
    if (!acceptable_request_path(path)) return -1;
    return open_regular_file(std::string(path));
}

void write_job_stats(int queued, int to_load_balancer, int local) {
    replace_file_contents(job_stats_path, std::to_string(queued) + "\n" + std::to_string(to_load_balancer) + "\n" +
                                              std::to_string(local));
}

std::optional<send_request_name> parse_send_command(std::string_view command) {
    std::optional<std::string_view> argument = command_argument(command);
    if (!argument) return std::nullopt;
    send_request_name request{std::string(*argument), false};
    if (argument->starts_with(api_prefix)) {
        request.path.erase(0, api_prefix.size());
        request.api = true;
    }
    return request;
}

job_build send_sms_handler(std::string_view command, int slave_flag, const std::string* queued_request) {
    reset_recipient_count();
    sms_server.job_name.fill('\0');
    sms_server.api_job = 0;
    sms_server.api_id = 0;
    sms_server.api_refused = 0;
    std::optional<send_request_name> name = parse_send_command(command);
    if (!name || !acceptable_request_path(name->path)) return job_build::nothing;
    std::optional<std::string> from_file;
    if (queued_request == nullptr) {
        int request_fd = open_request_file(name->path);
        if (request_fd < 0) return job_build::nothing;
        from_file = read_descriptor(request_fd, std::numeric_limits<std::size_t>::max());
        close(request_fd);
        if (!from_file) return job_build::nothing;
    }
    std::string request = queued_request != nullptr ? *queued_request : std::move(*from_file);
    if (name->api) {
        sms_server.api_job = 1;
        sms_server.api_id = api_id_from_name(name->path);
        record_api_status(sms_server.api_id, api_status_in_progress);
    }

    request.resize(std::max(request.size(), request_items_offset), '\0');
    std::string_view bytes(request);
    std::string user(field_text(bytes.substr(0, request_user_size)));
    std::string text(field_text(bytes.substr(request_user_size, request_text_size)));
    outbox_record_writer outbox;
    if (!outbox.create()) syslog(LOG_ERR, "smshubd: no sent-items record can be made for %s", name->path.c_str());

    recipient_set set;
    std::string numbers;
    request_reader(bytes.substr(request_items_offset), set, numbers, outbox).read_lists();
    add_numbers_from_list(numbers, set);

    std::FILE* job = create_job_file(sms_server.api_id);
    bool written = job != nullptr;
    if (written) {
        std::array<char, job_text_size> job_text{};
        std::memcpy(job_text.data(), text.data(), std::min(text.size(), job_text.size()));
        written = std::fwrite(job_text.data(), 1, job_text.size(), job) == job_text.size();
        written = write_job_numbers(set, job) && written;
        written = std::fclose(job) == 0 && written;
    }
    free_recipient_set(set);
    if (!written) {
        // The request stays where it is and is tried again; nothing goes to the worker.
        syslog(LOG_ERR, "smshubd: the job of %s cannot be written; the request is kept", name->path.c_str());
        if (job != nullptr) unlink(sms_server.job_name.data());
        sms_server.job_name.fill('\0');
        sms_server.api_job = 0;
        sms_server.api_refused = 0;
        outbox.discard();
        return job_build::retry;
    }

    // A local job refused for an unknown recipient is dropped: it must not show as sent.
    if (slave_flag == 0 && sms_server.api_refused) {
        outbox.discard();
    } else {
        outbox.finish(slave_flag, sms_server.api_id, text, user, sms_server.job_name.data());
    }
    if (queued_request == nullptr) unlink(name->path.c_str());
    return job_build::built;
}

void send_job_to_worker(bool padded) {
    std::string name(sms_server.job_name.data(), strnlen(sms_server.job_name.data(), sms_server.job_name.size()));
    bool api = sms_server.api_job != 0;
    // The API mark belongs to this job alone, also when none was built.
    sms_server.api_job = 0;
    if (name.empty()) return;
    hand_job_to_worker(api ? std::string(api_prefix) + name : name, padded ? sms_server.job_name.size() : 0);
}

job_build dispatch_send_job(std::string_view command, const std::string* queued_request) {
    job_build built = send_sms_handler(command, 0, queued_request);
    if (built == job_build::retry) return built;
    if (sms_server.api_refused == 1) {
        record_api_status(sms_server.api_id, api_status_invalid_recipient);
        if (built == job_build::built) unlink(sms_server.job_name.data());
        sms_server.job_name.fill('\0');
        sms_server.api_refused = 0;
        sms_server.api_job = 0;
        return job_build::nothing;
    }
    if (built != job_build::built) return built;
    sms_server.worker_busy = 1;
    sms_server.queued_jobs = std::max(sms_server.queued_jobs - 1, 0);
    sms_server.local_jobs = sms_server.local_jobs < 0 || sms_server.local_jobs == INT32_MAX ? 0 : sms_server.local_jobs + 1;
    write_job_stats(sms_server.queued_jobs, sms_server.lb_jobs, sms_server.local_jobs);
    send_job_to_worker(!sms_server.api_job);
    return built;
}

void refuse_send_request(std::string_view command) {
    std::string line(command.substr(0, command.find_first_of("\r\n")));
    syslog(LOG_ERR, "smshubd: neither a job file nor the queue can take %s; it is refused", line.c_str());
    std::optional<send_request_name> name = parse_send_command(line);
    if (!name || !acceptable_request_path(name->path) || access(name->path.c_str(), F_OK) != 0) return;
    if (name->api) record_api_status(api_id_from_name(name->path), api_status_system_busy);
    unlink(name->path.c_str());
}
