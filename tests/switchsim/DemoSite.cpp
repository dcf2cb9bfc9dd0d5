// Writes the site of the demo stacks with the program's own site writer: one
// site with one stack per simulator sshd on this machine (the second port,
// when given, makes a second stack in the same site, so that both can be
// previewed and applied together). No stack trusts a host key yet, so the
// first read of each asks, as with a real switch.
//
//   sylvenet_demo_site SITES_FOLDER HOST PORT USER [PORT2]
//
// Prints the path of the site file it wrote.
#include "sites/Sites.h"

#include "engine/Text.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace sylvenet;
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: sylvenet_demo_site SITES_FOLDER HOST PORT USER [PORT2]\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<int32_t> ports;
    for (int i : {3, 5}) {
        if (i >= argc) break;
        const std::optional<int32_t> port = TryStrToInt(argv[i]);
        if (!port || *port < 1 || *port > 65535) {
            std::fprintf(stderr, "sylvenet_demo_site: no TCP port: %s\n", argv[i]);
            return 2;
        }
        ports.push_back(*port);
    }
    try {
        TSite site;
        site.Name = "Demo-Standort";
        site.Notes = "Switch-Simulator hinter einem sshd auf diesem Rechner (make demo).";
        for (size_t i = 0; i < ports.size(); ++i) {
            TSiteStack* stack = site.AddStack(i == 0 ? "Demo-Stack" : "Demo-Stack " + std::to_string(i + 1));
            stack->Host = argv[2];
            stack->SshPort = ports[i];
            stack->User = argv[4];
            stack->Notes = "Zwei Units, VLANs 10-50; nur zum Ausprobieren.";
        }
        const std::string file = UniqueSiteFileName(folder, site.Name, "");
        site.SaveToFile(file);
        std::printf("%s\n", file.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sylvenet_demo_site: %s\n", e.what());
        return 1;
    }
    return 0;
}
