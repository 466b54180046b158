/*
 * Keeps the limit on international digits in shared memory, where other processes can read it.
 * Attaching the segment also fills it from the dialing file, and until that has worked the setter
 * does nothing and the getter gives 0.
 */
#include "smshubd/dialing.h"

#include "common/byte_codec.h"
#include "common/file_replace.h"
#include "smshubd/numbers.h"
#include "smshubd/state.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <sys/shm.h>

std::int32_t read_max_digits() {
    std::optional<std::string> content = read_file_contents(international_dialing_path);
    if (!content) return 0;
    std::string_view rest = *content;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        // Lines are judged in file order, so a disable line counts only when it stands before the
        // first max-digits line.
        if (line.find("int-dialing=disable") != std::string_view::npos) return 0;
        if (line.find("max-digits") != std::string_view::npos) {
            constexpr std::string_view prefix = "max-digits=";
            return line.starts_with(prefix) ? clamped_atoi(line.substr(prefix.size())) : 0;
        }
    }
    return 0;
}

void attach_dialing_shm() {
    int id = shmget(intl_dialing_shm_key, sizeof(std::int32_t), IPC_CREAT | 0666);
    if (id < 0) {
        std::perror("smshubd: shmget");
        return;
    }
    void* segment = shmat(id, nullptr, 0);
    // shmat reports failure as -1, not as null, so a null check would let a bad pointer through.
    if (segment == reinterpret_cast<void*>(-1)) {
        std::perror("smshubd: shmat");
        return;
    }
    sms_server.intl_dialing_shm = segment;
    set_dialing_limit(read_max_digits());
}

void set_dialing_limit(std::int32_t max_digits) {
    if (sms_server.intl_dialing_shm != nullptr) {
        store_int32(sms_server.intl_dialing_shm, max_digits);
    }
}

std::int32_t dialing_limit() {
    return sms_server.intl_dialing_shm == nullptr ? 0 : load_int32(sms_server.intl_dialing_shm);
}
