// ctpfw: the platesetter controller as one host process.

#include "framework/app/app.h"
#include "host/host_main.h"

int main(int argc, char** argv) {
    return HOST_Main(argc, argv, APP_SubsystemsInitialize);
}
