// Shared pieces of the fuzz targets: scratch files and stand-in datagram peers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A private directory, made once per process and removed at exit.
const std::string& fuzz_dir();

// fuzz_dir()/name, replaced by the given bytes. Returns the path.
std::string write_fuzz_file(const char* name, const std::uint8_t* data, std::size_t size);

// The local port of a socket bound to 127.0.0.1 (port 0: an ephemeral one); traps on failure.
int bound_loopback_socket(int port, int& local_port);

// A thread that answers every datagram on 127.0.0.1:port (0: an ephemeral port) with one
// 1024-byte reply holding the text, for ever; a datagram of digits only (an SMS command's
// length) gets no answer of its own. Returns the port.
int start_datagram_standin(int port, const std::string& reply);
