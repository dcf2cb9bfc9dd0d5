// The window as the program opens it (app/MainWindowStart.h): shown with the
// command line's file, it opens the file a second start hands over, and takes
// none once it has closed.
#include "AppTestSupport.h"
#include "InstanceTestSupport.h"

#include "app/MainWindowStart.h"
#include "app/SingleInstance.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

namespace sylvenet {
namespace {

TEST(MainWindowStart, TheWindowTakesTheFilesOfLaterStartsUntilItCloses) {
    TTempHome home;
    const std::string folder = home.ConfigDir();
    const std::string sites = folder + "/Standorte";
    const std::string onCommandLine = home.Path() + "/in/Keller.snsite";
    const std::string handed = home.Path() + "/in/Lager.snsite";
    const std::string firstId = WriteOneStackSite(onCommandLine, "Keller");
    const std::string handedId = WriteOneStackSite(handed, "Lager");

    TSingleInstance first(folder);
    ASSERT_EQ(first.Start(onCommandLine), TInstanceRole::First);
    auto dialogs = std::make_shared<TScriptedDialogs>();
    TServices services;
    services.Dialogs = dialogs;
    const std::unique_ptr<TFormMain> form = OpenMainWindow(services, first, {onCommandLine});
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    TFormMainProbe probe{*form};
    ASSERT_NE(probe.Site(), nullptr);
    EXPECT_EQ(probe.Site()->Id, firstId);

    EXPECT_EQ(test::SecondStart(folder, handed, {}), TInstanceRole::HandedOver);
    EXPECT_TRUE(WaitFor([&] { return probe.Site() != nullptr && probe.Site()->Id == handedId; }))
        << "the window did not open the handed file";
    ASSERT_NE(probe.Site(), nullptr);
    EXPECT_EQ(probe.Site()->FileName, sites + "/Lager.snsite");
    EXPECT_TRUE(dialogs->Calls.empty()) << dialogs->Calls.front().Text;

    // Closed in the event loop, as the user closes it: the loop ends with the
    // last window, and the copy takes no more files while it saves.
    ASSERT_TRUE(first.Listening());
    QObject context;
    QTimer::singleShot(0, &context, [&] { form->close(); });
    QTimer::singleShot(10000, &context, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(first.Listening());
}

} // namespace
} // namespace sylvenet
