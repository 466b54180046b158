// The SMS server's readers of its stored files, each on a file of any bytes: the address book
// and its groups, the four trigger stores, the pending-jobs ring with its position table, and
// the API status file. The first byte says which file the rest replaces.
#include "smshubd/action_engine.h"
#include "smshubd/address_book.h"
#include "smshubd/api_status.h"
#include "smshubd/contact_store.h"
#include "smshubd/groups.h"
#include "smshubd/pending_jobs.h"
#include "smshubd/server_loop.h"
#include "smshubd/trigger_stores.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

void replace(const std::string& path, const std::uint8_t* data, std::size_t size) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

// A received message as the worker reports it: sender at byte 0, text at byte 50.
std::string received(const char* sender, const char* text) {
    std::string record(50, '\0');
    record.replace(0, std::string_view(sender).size(), sender);
    record += text;
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t which = data[0] % 8;
    ++data;
    --size;
    switch (which) {
    case 0:
    case 1: {
        replace(which == 0 ? "/var/AddressBook/Address_Book" : "/var/AddressBook/groups", data, size);
        clear_address_book();
        init_address_book();
        std::FILE* out = std::fopen("/dev/null", "w");
        list_contacts_page(out, 1);
        write_groups_page(out, 1);
        std::fclose(out);
        break;
    }
    case 2:
    case 3:
    case 4:
    case 5: {
        const char* stores[] = {broadcast_trigger_store_path, action_trigger_store_path, preconf_store_path,
                                auth_list_store_path};
        replace(stores[which - 2], data, size);
        for (const char* c : {"get-sms trigger sms 1^|^", "get-sms trigger ctrl_data 1^|^",
                              "get-sms trigger preconf_sms 1^|^", "get-sms trigger auth-list 1^|^"})
            dispatch_command(c);
        process_received_sms(received("+15550100", "kw hello"));
        break;
    }
    case 6:
        // The position table takes the first 44 bytes, the first ring file the rest.
        replace(job_positions_path, data, std::min<std::size_t>(size, job_positions_size));
        replace(ring_file_path(0), data + std::min<std::size_t>(size, job_positions_size),
                size - std::min<std::size_t>(size, job_positions_size));
        map_job_positions();
        check_ring_file();
        create_job_from_pending_jobs(0);
        break;
    case 7: {
        replace(api_status_path, data, size);
        record_api_status(3, 2);
        int fd = open(api_status_path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            seek_api_status(7, fd);
            close(fd);
        }
        break;
    }
    }
    return 0;
}
