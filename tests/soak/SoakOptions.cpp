#include "SoakOptions.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace soak {

namespace {

// Exit status 2 marks a usage error.
[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "soak_client: %s\n%s", text.c_str(), Usage());
    std::exit(2);
}

std::string ReadFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) Fail("cannot read " + path);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

int Number(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // No digits leave end at the start, and "12x" leaves it at the x. A number too big for long
    // comes back clamped and fails the upper bound, so the cast to int cannot overflow.
    if (end == text || *end != '\0' || value < 0 || value > 10000000)
        Fail("bad number " + std::string(text));
    return static_cast<int>(value);
}

}  // namespace

const char* Usage() {
    return "usage: soak_client [--host A] [--finger-port N] [--daytime-port N]\n"
           "    [--finger-queries N] [--daytime-connections N] [--daytime-in-flight N]\n"
           "    [--hostile-every N] [--read-limit-ms N] [--silent-from A.B.C]\n"
           "    [--deadline-seconds N] --finger-case QUERY_FILE REPLY_FILE ...\n";
}

TOptions ParseOptions(int argc, char** argv) {
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) Fail("missing value for " + std::string(arg));
            return argv[++i];
        };
        if (arg == "--host")
            o.host = value();
        else if (arg == "--finger-port")
            o.fingerPort = Number(value());
        else if (arg == "--daytime-port")
            o.daytimePort = Number(value());
        else if (arg == "--finger-queries")
            o.fingerQueries = Number(value());
        else if (arg == "--daytime-connections")
            o.daytimeConnections = Number(value());
        else if (arg == "--daytime-in-flight")
            o.daytimeInFlight = Number(value());
        else if (arg == "--hostile-every")
            o.hostileEvery = Number(value());
        else if (arg == "--read-limit-ms")
            o.readLimitMs = Number(value());
        else if (arg == "--silent-from")
            o.silentFrom = value();
        else if (arg == "--deadline-seconds")
            o.deadlineSeconds = Number(value());
        else if (arg == "--finger-case") {
            const std::string query = ReadFile(value());
            o.fingerCases.emplace_back(query, ReadFile(value()));
        } else {
            Fail("unknown argument " + std::string(arg));
        }
    }
    if (o.fingerQueries > 0 && o.fingerCases.empty()) Fail("no --finger-case given");
    if (o.hostileEvery < 1 || o.daytimeInFlight < 1) Fail("counts must be positive");
    return o;
}

}  // namespace soak
