/* A minimal host: loads one plug-in and calls its execute. Build and run on Linux:
 *   cc -o host docs/examples/host.c -ldl && ./host build/sim/libOrrimel.so
 */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

typedef int64_t (*ExecuteNoArguments)(void);

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH/libOrrimel.so\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
  ExecuteNoArguments execute = (ExecuteNoArguments)dlsym(library, "execute");
  if (execute == NULL) {
    fprintf(stderr, "no execute in %s\n", argv[1]);
    dlclose(library);
    return 3;
  }
  const int64_t result = execute();
  printf("result %lld\n", (long long)result);
  dlclose(library);
  return result == 1 ? 0 : 1;
}
