// The soak test's load: soak_client --finger-case QUERY REPLY ... (see SoakOptions.h). Prints
// what it did and ends with status 0 only when every well-behaved client got its exact reply.
#include "SoakOptions.h"
#include "SoakRun.h"

int main(int argc, char** argv) {
    soak::TSoakRun run(soak::ParseOptions(argc, argv));
    const soak::TResults results = run.Run();
    results.Print();
    return results.Passed() ? 0 : 1;
}
