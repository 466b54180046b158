#include "smshubd/send_sms.h"

#include "common/byte_codec.h"
#include "common/file_replace.h"
#include "common/read_descriptor.h"
#include "common/regular_file.h"
#include "common/text_lines.h"
#include "smshubd/action_engine.h"
#include "smshubd/api_status.h"
#include "smshubd/groups.h"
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
#include <unistd.h>
#include <vector>

api_trigger_state api_trigger;

namespace {

constexpr std::string_view item_end = "^|^";
constexpr std::string_view all_contacts = "__ALL__";
constexpr std::string_view all_groups = "__GALL__";
constexpr std::string_view api_prefix = "api ";
constexpr const char* job_template = "/tmp/fileXXXXXX";

// The argument of a command: the text after its first blank, up to CR or LF.
std::optional<std::string_view> command_argument(std::string_view command) {
    std::size_t blank = command.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    std::string_view rest = command.substr(blank + 1);
    return rest.substr(0, rest.find_first_of("\r\n"));
}

// A fixed field up to its first NUL.
std::string_view field_text(std::string_view field) { return field.substr(0, std::min(field.find('\0'), field.size())); }

// The items of a list, each ended by "^|^"; text after the last end is not an item.
std::vector<std::string_view> list_items(std::string_view list) {
    std::vector<std::string_view> items;
    for (std::size_t end; (end = list.find(item_end)) != std::string_view::npos;) {
        items.push_back(list.substr(0, end));
        list.remove_prefix(end + item_end.size());
    }
    return items;
}

bool is_whole_list(std::string_view list, std::string_view word) {
    return list == word || (list.size() == word.size() + item_end.size() && list.starts_with(word) &&
                            list.ends_with(item_end));
}

// What one request file names: the tagged lists read into the recipient set, the number list
// file and the outbox recipients.
class request_reader {
public:
    request_reader(std::string_view items, recipient_set& set, std::FILE* numbers, outbox_record_writer& outbox)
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
            if (length <= 0) continue;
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
        std::fwrite(number.data(), 1, number.size(), numbers_);
        std::fputc('\n', numbers_);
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
        for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
            std::string_view first = items[i];
            std::string_view name = items[i + 1];
            if (first != "0") {
                list_number(first);
            } else {
                int known = add_contact_numbers(name, set_);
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
    std::FILE* numbers_;
    outbox_record_writer& outbox_;
};

void set_job_name(const std::string& name) {
    sms_server.job_name.fill('\0');
    std::memcpy(sms_server.job_name.data(), name.data(), std::min(name.size(), sms_server.job_name.size() - 1));
}

}  // namespace

bool acceptable_request_path(std::string_view path) {
    if (!path.starts_with(request_directory) || path.size() > max_request_path) return false;
    std::string_view name = path.substr(request_directory.size());
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

int open_request_file(std::string_view path) {
    if (!acceptable_request_path(path)) return -1;
    return open_regular_file(std::string(path));
}

std::int32_t api_id_from_name(std::string_view name) {
    std::size_t dash = name.rfind('-');
    return clamped_atoi(dash == std::string_view::npos ? name : name.substr(dash + 1));
}

std::FILE* create_job_file(std::int32_t api_id) {
    std::string name = job_template;
    std::string suffix = api_id > 0 ? "-" + std::to_string(api_id) : "";
    name += suffix;
    int fd = mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE* job = fdopen(fd, "a");
    if (job == nullptr) {
        close(fd);
        unlink(name.c_str());
        return nullptr;
    }
    set_job_name(name);
    return job;
}

void write_job_stats(int queued, int to_load_balancer, int local) {
    replace_file_contents(job_stats_path, std::to_string(queued) + "\n" + std::to_string(to_load_balancer) + "\n" +
                                              std::to_string(local));
}

bool send_sms_handler(std::string_view command, int slave_flag) {
    reset_recipient_count();
    std::optional<std::string_view> argument = command_argument(command);
    if (!argument) return false;
    std::string_view request_path = *argument;
    sms_server.api_job = 0;
    sms_server.api_id = 0;
    if (request_path.starts_with(api_prefix)) {
        request_path.remove_prefix(api_prefix.size());
        sms_server.api_job = 1;
        sms_server.api_id = api_id_from_name(request_path);
    }
    int request_fd = open_request_file(request_path);
    if (request_fd < 0) return false;
    std::optional<std::string> request = read_descriptor(request_fd, std::numeric_limits<std::size_t>::max());
    close(request_fd);
    if (!request) return false;

    int numbers_fd = open(number_list_path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    std::FILE* numbers = numbers_fd < 0 ? nullptr : fdopen(numbers_fd, "w");
    if (numbers == nullptr) {
        if (numbers_fd >= 0) close(numbers_fd);
        return false;
    }
    if (sms_server.api_job) record_api_status(sms_server.api_id, api_status_in_progress);

    request->resize(std::max(request->size(), request_items_offset), '\0');
    std::string_view bytes(*request);
    std::string user(field_text(bytes.substr(0, request_user_size)));
    std::string text(field_text(bytes.substr(request_user_size, request_text_size)));
    outbox_record_writer outbox;
    outbox.create();

    recipient_set set;
    request_reader(bytes.substr(request_items_offset), set, numbers, outbox).read_lists();
    std::fclose(numbers);
    add_numbers_from_file(number_list_path, set);

    std::string request_name(request_path);
    std::FILE* job = create_job_file(sms_server.api_id);
    if (job == nullptr) {
        free_recipient_set(set);
        outbox.discard();
        unlink(request_name.c_str());
        return false;
    }
    std::array<char, job_text_size> job_text{};
    std::memcpy(job_text.data(), text.data(), std::min(text.size(), job_text.size()));
    std::fwrite(job_text.data(), 1, job_text.size(), job);
    write_job_numbers(set, job);
    std::fclose(job);
    free_recipient_set(set);

    outbox.finish(slave_flag, sms_server.api_id, text, user);
    unlink(request_name.c_str());
    return true;
}

void send_job_to_worker(bool padded) {
    std::string name(sms_server.job_name.data(), strnlen(sms_server.job_name.data(), sms_server.job_name.size()));
    if (name.empty()) return;
    std::string datagram = sms_server.api_job ? std::string(api_prefix) + name : name;
    sms_server.api_job = 0;
    datagram.resize(padded ? std::max(sms_server.job_name.size(), datagram.size() + 1) : datagram.size() + 1, '\0');
    send_loopback_datagram(worker_port, datagram);
}

void dispatch_send_job(std::string_view command) {
    bool built = send_sms_handler(command, 0);
    if (sms_server.api_refused == 1) {
        record_api_status(sms_server.api_id, api_status_invalid_recipient);
        if (built) unlink(sms_server.job_name.data());
        sms_server.api_refused = 0;
        return;
    }
    if (!built) return;
    sms_server.worker_busy = 1;
    sms_server.queued_jobs = std::max(sms_server.queued_jobs - 1, 0);
    sms_server.local_jobs = sms_server.local_jobs < 0 || sms_server.local_jobs == INT32_MAX ? 0 : sms_server.local_jobs + 1;
    write_job_stats(sms_server.queued_jobs, sms_server.lb_jobs, sms_server.local_jobs);
    send_job_to_worker(!sms_server.api_job);
}

int api_ProcessTrigs(std::string_view command) {
    constexpr std::string_view broadcast = "send-sms api2 ";
    constexpr std::string_view action = "send-sms api3 ";
    bool is_broadcast = command.starts_with(broadcast);
    if (!is_broadcast && !command.starts_with(action)) return 0;
    std::string_view path = command.substr(broadcast.size());
    path = path.substr(0, path.find_first_of("\r\n"));
    std::int32_t id = api_id_from_name(path);

    int fd = open_request_file(path);
    if (fd < 0) return 1;
    std::array<char, request_items_offset> head{};
    std::size_t got = 0;
    while (got < head.size()) {
        ssize_t n = read(fd, head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);

    // A received-message record: the pseudo-sender "2" or "3", then the text.
    std::array<char, request_items_offset + 1> record{};
    record[0] = is_broadcast ? '2' : '3';
    std::memcpy(record.data() + request_user_size, head.data() + request_user_size, request_text_size);
    std::string user(field_text(std::string_view(head.data(), request_user_size)));

    if (is_broadcast) {
        // The broadcast job takes the message id and user over, also when it is queued.
        api_trigger.id_text = std::to_string(id);
        api_trigger.user = user;
        api_trigger.message_id = id;
        if (sms_server.worker_busy == 0) sms_server.api_job = 1;
    }
    sms_server.broadcast_deferred = false;
    sms_server.job_name.fill('\0');
    int result = process_received_sms(std::string_view(record.data(), record.size()), sms_origin::send_api);
    if (is_broadcast) {
        api_trigger.id_text.clear();
        api_trigger.user.clear();
        if (result == action_none) {
            sms_server.api_job = 0;
            record_api_status(id, api_status_broadcast_error);
        } else if (!sms_server.broadcast_deferred) {
            send_job_to_worker(false);
        }
    } else {
        record_api_status(id, result == action_none ? api_status_invalid_trigger : api_status_done);
    }
    unlink(std::string(path).c_str());
    return 1;
}
