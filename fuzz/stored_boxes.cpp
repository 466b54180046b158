// The readers of the message boxes, each on a file of any bytes: the inbox as its page shows
// it, and the administrator's outbox and the sent-message index as the outbox database pages
// them. The first byte says which file the rest replaces.
#include "smshubd/msgstore/outbox_db.h"
#include "web/pagefill/generators.h"
#include "web/pagefill/pagefill.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

void replace(const char* path, const std::uint8_t* data, std::size_t size) {
    if (std::FILE* f = std::fopen(path, "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int which = data[0] % 3;
    ++data;
    --size;
    if (which == 0) {
        replace("/var/Inbox/smsinbox.dat", data, size);
        // The page's output is not wanted; the generators print to standard output.
        static const bool quiet = [] {
            int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
            dup2(null, STDOUT_FILENO);
            close(null);
            return true;
        }();
        (void)quiet;
        char webscript[] = "webscript", keyword[] = "get_sms_inbox", first[] = "1";
        char* words[] = {webscript, keyword, first};
        gen_get_sms_inbox(3, words);
        std::fflush(stdout);
    } else {
        replace(which == 1 ? "/var/Outbox/admin_outbox.dat" : sent_index_path, data, size);
        outbox_db db;
        db.page("admin", 0);
        db.page("admin", 10);
    }
    return 0;
}
