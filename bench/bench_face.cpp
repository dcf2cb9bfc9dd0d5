// The front view against the port grid, on the large stack (12 units of
// 48 + 8 ports, status for every port): one full paint of the panel for one
// unit, building the unit's port list for the panel, and refilling the unit
// list, each as a ratio to one refill of the port grid with all units shown.
// Runs the real window on the offscreen platform in a home folder of its own.
#include "LargeStack.h"

#include "app/FormMain.h"
#include "ui/SwitchFace.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace sylvenet {

// The window's private steps that the benchmark times.
struct TFormMainProbe {
    TFormMain& F;
    void SetState(std::unique_ptr<TSwitchState> s) const { F.SetState(std::move(s), "Benchmark", false); }
    void RefreshPortGrid() const { F.RefreshPortGrid(); }
    void RefreshUnitList() const { F.RefreshUnitList(); }
    void RefreshSwitchFace() const { F.RefreshSwitchFace(); }
    void SetUnitFilter(int unit) const { F.FUnitFilter = unit; }
    size_t GridRows() const { return F.FPortOrder.size(); }
    size_t UnitItems() const { return F.FUnitIds.size(); }
    TSwitchFace* Face() const { return F.FFace; }
};

} // namespace sylvenet

using namespace sylvenet;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    char home[] = "/tmp/sylvenet-bench-face-XXXXXX";
    if (mkdtemp(home) == nullptr) return 1;
    setenv("HOME", home, 1);
    int status = 0;
    {
        QApplication app(argc, argv);
        TServices services;
        TFormMain form(services, {});
        form.resize(1300, 860);
        TFormMainProbe p{form};

        auto state = ParseRunningConfig(bench::MakeLargeStackConfig());
        ApplyPortStatus(*state, bench::MakeLargeStackStatus());
        p.SetState(std::move(state));

        p.SetUnitFilter(-1);
        const double grid = bench::BestSeconds([&] { p.RefreshPortGrid(); });
        const size_t gridRows = p.GridRows();

        const double units = bench::BestSeconds([&] { p.RefreshUnitList(); });
        const size_t unitItems = p.UnitItems();

        p.SetUnitFilter(1);
        const double build = bench::BestSeconds([&] { p.RefreshSwitchFace(); });
        TSwitchFace* face = p.Face();
        face->resize(1080, 148);
        QImage image(face->size(), QImage::Format_ARGB32_Premultiplied);
        const double paint = bench::BestSeconds([&] {
            image.fill(Qt::transparent);
            face->render(&image);
        });
        const size_t cells = face->Cells().size();

        std::printf("port grid refill (%zu rows):        %9.3f ms  = 1\n", gridRows, grid * 1e3);
        std::printf("panel paint (%zu ports, one unit):   %9.3f ms  = %.3f\n", cells, paint * 1e3, paint / grid);
        std::printf("panel port list (one unit):         %9.3f ms  = %.3f\n", build * 1e3, build / grid);
        std::printf("unit list refresh (%zu entries):     %9.3f ms  = %.3f\n", unitItems, units * 1e3,
                    units / grid);
        if (cells != 56 || unitItems != 14) {
            std::fprintf(stderr, "unexpected stack: %zu cells, %zu unit entries\n", cells, unitItems);
            status = 1;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return status;
}
