// The version dialog as Qt lays it out, on the offscreen platform at the scale ctest sets
// (QT_SCALE_FACTOR): the ink of each label is measured on the label drawn whole, where the
// dialog would cut it, against the dialog's inner area.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "dialogs/frm_Version.h"
#include "forms/app.h"
#include "forms/qt/qt_window_system.h"

namespace {

// The rows and columns of a label's text that hold ink, in the dialog's logical pixels.
QRectF ink_in_dialog(QLabel& label) {
  const QImage drawn = label.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  QRect ink;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) {
      const QRgb pixel = drawn.pixel(x, y);
      if (qAlpha(pixel) > 0 && qGray(pixel) < 160) ink |= QRect(x, y, 1, 1);
    }
  const double ratio = drawn.devicePixelRatio();
  return QRectF(ink.x() / ratio, ink.y() / ratio, ink.width() / ratio, ink.height() / ratio)
      .translated(label.geometry().topLeft());
}

TEST(VersionDialog, EveryLabelsInkFitsInTheInnerArea) {
  forms::qt::QtWindowSystem system;
  forms::App app(system, "Nabelo");
  frm_Version dialog;
  app.Load(dialog);
  QWidget* window = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->windowTitle() == "バージョン情報") window = top;
  ASSERT_NE(window, nullptr);
  const QRectF inner(QPointF(0, 0), QSizeF(window->size()));
  EXPECT_EQ(window->size(), QSize(263, 75));
  int labels = 0;
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;  // the picture
    ++labels;
    SCOPED_TRACE(label->text().toStdString() + " at scale " + std::to_string(label->devicePixelRatioF()));
    const QRectF ink = ink_in_dialog(*label);
    ASSERT_FALSE(ink.isEmpty()) << "no ink";
    EXPECT_TRUE(inner.contains(ink)) << "ink " << ink.x() << "," << ink.y() << " to " << ink.right() << ","
                                     << ink.bottom() << " of an inner area of 263 x 75";
  }
  EXPECT_EQ(labels, 3) << "the name, the version and the credit line";
  app.Unload(dialog);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
