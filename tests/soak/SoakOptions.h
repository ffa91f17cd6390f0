#pragma once

#include <string>
#include <utility>
#include <vector>

namespace soak {

// What one soak run does; every count is bounded and the run has a deadline.
struct TOptions {
    std::string host = "127.0.0.1";
    int fingerPort = 79;
    int daytimePort = 13;
    int fingerQueries = 20000;
    int daytimeConnections = 100000;
    int daytimeInFlight = 32;
    // One hostile client after this many well-behaved ones, on each service.
    int hostileEvery = 100;
    // The finger service's wait for a query, as the program was started with.
    int readLimitMs = 60000;
    // Silent finger clients connect from addresses of their own, A.B.C.1 to A.B.C.254 in turn
    // (the service turns away the address of one that stayed silent for a while); empty: from
    // the system's choice, as every other client.
    std::string silentFrom;
    // Well-behaved finger queries and their exact replies, used in turn.
    std::vector<std::pair<std::string, std::string>> fingerCases;
    int deadlineSeconds = 110;
};

// Parses the command line (see Usage()); exits with a message on an error.
TOptions ParseOptions(int argc, char** argv);
const char* Usage();

}  // namespace soak
