#include "ui/app.h"

int main(int argc, char** argv) {
  return kelvo::ui::Run(argc, argv);
}
