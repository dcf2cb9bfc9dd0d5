// Writes the site of the demo stack with the program's own site writer: one
// site with one stack that points at the simulator's sshd on this machine.
// The stack trusts no host key yet, so the first read asks, as with a real
// switch.
//
//   sylvenet_demo_site SITES_FOLDER HOST PORT USER
//
// Prints the path of the site file it wrote.
#include "sites/Sites.h"

#include "engine/Text.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    using namespace sylvenet;
    if (argc != 5) {
        std::fprintf(stderr, "usage: sylvenet_demo_site SITES_FOLDER HOST PORT USER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::optional<int32_t> port = TryStrToInt(argv[3]);
    if (!port || *port < 1 || *port > 65535) {
        std::fprintf(stderr, "sylvenet_demo_site: no TCP port: %s\n", argv[3]);
        return 2;
    }
    try {
        TSite site;
        site.Name = "Demo-Standort";
        site.Notes = "Switch-Simulator hinter einem sshd auf diesem Rechner (make demo).";
        TSiteStack* stack = site.AddStack("Demo-Stack");
        stack->Host = argv[2];
        stack->SshPort = *port;
        stack->User = argv[4];
        stack->Notes = "Zwei Units, VLANs 10-50; nur zum Ausprobieren.";
        const std::string file = UniqueSiteFileName(folder, site.Name, "");
        site.SaveToFile(file);
        std::printf("%s\n", file.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sylvenet_demo_site: %s\n", e.what());
        return 1;
    }
    return 0;
}
