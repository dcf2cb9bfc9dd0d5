// The real window on an X server in each of the four skins: one screenshot
// per skin, kept in the build folder, and a check that the labels' text can
// be read on their background.
#include "AppTestSupport.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace sylvenet {
namespace {

// Relative luminance as the usual contrast rules define it.
double Luminance(QRgb c) {
    auto lin = [](int v) {
        double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

struct TTextLook {
    double Background = 0; // luminance of the commonest pixel
    double Contrast = 1;   // of the pixel that differs most from it
};

TTextLook LookAt(const QImage& img, const QRect& r) {
    std::map<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[img.pixel(x, y) | 0xFF000000u];
    QRgb bg = 0;
    int most = -1;
    for (const auto& [c, n] : counts)
        if (n > most) {
            most = n;
            bg = c;
        }
    TTextLook look;
    look.Background = Luminance(bg);
    for (const auto& [c, n] : counts) {
        double l = Luminance(c);
        double ratio = (std::max(l, look.Background) + 0.05) / (std::min(l, look.Background) + 0.05);
        look.Contrast = std::max(look.Contrast, ratio);
    }
    return look;
}

TEST(SkinScreenshot, EverySkinShowsReadableLabels) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
    TWindowFixture w;
    TFormMain& form = w.Create();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 10000));
    QDir().mkpath(QStringLiteral(SYLVENET_ARTIFACT_DIR));

    // The labels of the top rows: field captions such as "Stack-IP:".
    std::vector<QLabel*> labels;
    for (QLabel* l : form.findChildren<QLabel*>()) {
        if (!l->isVisible() || l->text().trimmed().isEmpty() || l->pixmap().isNull() == false) continue;
        if (l->width() < 30 || l->height() < 12) continue;
        labels.push_back(l);
        if (labels.size() == 4) break;
    }
    ASSERT_GE(labels.size(), 2u);

    for (TAppSkin skin : {skDark, skDarkBlue, skDarkOrange, skLight}) {
        w.Probe().SkinItems()[skin]->trigger();
        ASSERT_EQ(CurrentSkin(), skin);
        WaitFor([] { return false; }, 400); // let the new look paint
        QImage shot = form.screen()->grabWindow(0).toImage();
        ASSERT_FALSE(shot.isNull());
        const QString file =
            QStringLiteral(SYLVENET_ARTIFACT_DIR "/skin-%1.png").arg(QString::fromStdString(SkinName(skin)));
        ASSERT_TRUE(shot.save(file));
        std::printf("screenshot: %s\n", file.toStdString().c_str());

        for (QLabel* l : labels) {
            QRect r(l->mapToGlobal(QPoint(0, 0)), l->size());
            ASSERT_TRUE(shot.rect().contains(r));
            TTextLook look = LookAt(shot, r);
            const std::string what = SkinName(skin) + " / " + l->text().toStdString();
            EXPECT_GE(look.Contrast, 4.5) << what;
            if (skin == skLight)
                EXPECT_GT(look.Background, 0.4) << what;
            else
                EXPECT_LT(look.Background, 0.02) << what; // the black window fill
        }
    }
    form.close();
}

} // namespace
} // namespace sylvenet
