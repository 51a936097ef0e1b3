// Serial port driver: placeholder until the virtual PC lands (every open finds no UART).
#include "core/serial_port.h"

int port_open(int port) { return (port < 1 || port > 4) ? 1 : 2; }
void port_close() {}
void port_put_char(uint8_t) {}
void port_put_text(const char*) {}
uint8_t port_get_char() { return 0; }
int port_rx_empty() { return 1; }
void port_flush_rx() {}
void port_reset_tx() {}
int port_carrier() { return 0; }
void port_raise_dtr() {}
void port_drop_dtr() {}
