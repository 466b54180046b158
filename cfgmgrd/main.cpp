// cfgmgrd: the configuration manager. Loads the command semantics, fills the model records,
// creates the start-up semaphore and serves the configuration channel forever. A change that a
// kill cut short left its staged copies: they go once the channel is bound (a second instance
// never gets there) and before the first request, while no change is in flight.
#include "cfgmgrd/handlers/settings_change.h"
#include "cfgmgrd/request_loop.h"
#include "cfgmgrd/semantics_loader.h"
#include "cfgmgrd/startup.h"

int main() {
    load_command_semantics();
    init_model_info(main_model_info);
    init_model_info(bringup_model_info);
    create_startup_semaphore();
    serve_config_requests(remove_staged_leftovers);
}
