# The options every module of the collection takes, documented once.


class ModuleDocFragment(object):
    DOCUMENTATION = r'''
options:
  port:
    description:
      - The board's serial port on the node, as C(roipvoxctl -p) takes it, such as C(ttyUSB0) or
        C(/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0).
      - Without it, roipvoxctl chooses as it does on its own, taking the environment variable
        C(ROIPVOX_PORT), else the only USB or Bluetooth serial port of the node.
    type: str
  executable:
    description:
      - The roipvoxctl program on the node, as a name looked for in the node's C(PATH) or as a path.
      - A program that is not there fails the host with I(rc) 127, one that cannot be run with 126.
    type: str
    default: roipvoxctl
'''
