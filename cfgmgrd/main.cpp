// cfgmgrd: the configuration manager. Loads the command semantics, fills the model records,
// creates the start-up semaphore and serves the configuration channel forever.
#include "cfgmgrd/request_loop.h"
#include "cfgmgrd/semantics_loader.h"
#include "cfgmgrd/startup.h"

int main() {
    load_command_semantics();
    init_model_info(main_model_info);
    init_model_info(bringup_model_info);
    create_startup_semaphore();
    serve_config_requests();
}
