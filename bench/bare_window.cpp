// The floor for the start-up benchmark: a Qt 6 window of Kelvo's size with nothing in it.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow win;
  win.setWindowTitle("Bare");
  win.resize(1000, 700);
  win.show();
  return QApplication::exec();
}
