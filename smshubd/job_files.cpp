#include "smshubd/job_files.h"

#include "smshubd/numbers.h"
#include "smshubd/state.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

api_trigger_state api_trigger;

namespace {

constexpr const char* job_template = "/tmp/fileXXXXXX";

void set_job_name(const std::string& name) {
    sms_server.job_name.fill('\0');
    std::memcpy(sms_server.job_name.data(), name.data(), std::min(name.size(), sms_server.job_name.size() - 1));
}

}  // namespace

std::int32_t api_id_from_name(std::string_view name) {
    std::size_t dash = name.rfind('-');
    return clamped_atoi(dash == std::string_view::npos ? name : name.substr(dash + 1));
}

std::FILE* create_job_file(std::int32_t api_id) {
    std::string suffix = api_id > 0 ? "-" + std::to_string(api_id) : "";
    std::string name;
    int fd = -1;
    // The load balancer cuts its answer at the first "api": a name holding one is drawn again.
    for (int draw = 0; draw < 100; ++draw) {
        name = job_template + suffix;
        fd = mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
        if (fd < 0 || name.find("api") == std::string::npos) break;
        close(fd);
        unlink(name.c_str());
        fd = -1;
    }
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
