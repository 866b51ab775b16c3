// Waits to be killed; exists so that a test can look at its arguments in the process list.
#include <unistd.h>

int main() {
  while (true) pause();
}
