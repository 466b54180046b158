// The send API's job status file.
#pragma once

// Records a status for an API message id: 1 when written, else 0.
int record_api_status(int id, int status);
