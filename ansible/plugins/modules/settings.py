#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: settings
short_description: Apply settings to the radio interface board of a node
version_added: 1.2.0
description:
  - Applies settings to the ROIP interface / VOX controller board attached to the managed node,
    through C(roipvoxctl write) there.
  - The board is read first, and written only when one of the given values differs from what it
    holds, so a run that finds the board as wanted writes nothing and spares the board's memory.
  - A write takes about six seconds, then the board is read back to check that it kept every value.
  - Every value is checked before the port is opened; a bad value fails the host with
    roipvoxctl's message, and the board is not touched.
  - A board that does not answer, does not acknowledge or does not keep a value fails its host
    only; the other hosts of the play go on.
options:
  settings:
    description:
      - The values to apply, with the keys of a profile as C(roipvoxctl read --json) prints it
        (the same as the returned I(settings)).
      - C(sensitivity) (5 to 25), C(release_ms) (100 to 2000), C(anti_loop_ms) (0 to 500),
        C(roger_beep) (bool), C(roger_tone) (1 to 10), C(wave) (C(full) or C(half)), C(debug) (bool),
        C(beacon) (bool), C(callsign) (up to 6 printable ASCII characters, kept upper case) and
        C(beacon_interval_min) (10, 20, 30, 60 or 80).
      - A key left out, or holding null, keeps the board's value.
      - Numbers must be numbers and flags booleans, as in a profile file.
    type: dict
  src:
    description:
      - A profile file on the managed node, as C(roipvoxctl read --json) writes it, to apply
        instead of I(settings).
    type: path
  port:
    description:
      - The board's serial port on the node, as C(roipvoxctl -p) takes it, such as C(ttyUSB0) or
        C(/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0).
      - Without it, roipvoxctl chooses as it does on its own, taking the environment variable
        C(ROIPVOX_PORT), else the only USB or Bluetooth serial port of the node.
    type: str
  force:
    description:
      - Write even when every value is already what the board holds.
    type: bool
    default: false
  verify:
    description:
      - Read the board again after writing, and fail when it did not keep every value.
    type: bool
    default: true
  executable:
    description:
      - The roipvoxctl program on the node, as a name looked for in the node's C(PATH) or as a path.
    type: str
    default: roipvoxctl
attributes:
  check_mode:
    description: Reads the board and reports what would change; nothing is written.
    support: full
  diff_mode:
    description: Shows the board's values before and after.
    support: full
notes:
  - The user the module runs as needs the board's port; on Debian serial ports belong to the
    C(dialout) group.
  - Only one roipvoxctl holds a port at a time; a port in use fails the host with exit status 3.
requirements:
  - roipvoxctl (the C(roipvoxctl) package) on the managed node
seealso:
  - module: roipvox.board.info
author:
  - the roipvox developers (!UNKNOWN)
'''

EXAMPLES = r'''
- name: Keep the network's policy, with each node's own callsign
  roipvox.board.settings:
    settings:
      sensitivity: 12
      roger_beep: true
      roger_tone: 3
      beacon: true
      beacon_interval_min: 30
      callsign: "{{ node_callsign }}"
    port: /dev/serial/by-id/usb-1a86_USB_Serial-if00-port0

- name: Restore a board from a backup kept on the node
  roipvox.board.settings:
    src: /etc/roipvox/board.json

- name: See what would change, writing nothing
  roipvox.board.settings:
    settings:
      sensitivity: 10
  check_mode: true
  diff: true
  register: planned
'''

RETURN = r'''
changes:
  description:
    - "One line per value that changed (or, in check mode, would change), as C(key: old -> new)."
    - A value the board held out of its range shows as the board held it.
  returned: success
  type: list
  elements: str
  sample: ['sensitivity: 5 -> 12', 'callsign: "" -> "PY2ABC"']
settings:
  description:
    - The board's values afterwards (in check mode, as they would be), keyed as in a profile.
    - A value the board announced but that has no name here is null.
  returned: success
  type: dict
  sample:
    sensitivity: 12
    release_ms: 1200
    anti_loop_ms: 300
    roger_beep: true
    roger_tone: 3
    wave: full
    debug: false
    beacon: true
    callsign: PY2ABC
    beacon_interval_min: 30
rc:
  description:
    - roipvoxctl's exit status when it failed. 1, the board did not answer, acknowledge or keep
      the values, 2 a bad value or profile (nothing was opened), 3 the port could not be opened.
  returned: failure
  type: int
  sample: 2
'''

import json

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.roipvox.board.plugins.module_utils.roipvoxctl import COMMON_ARGUMENT_SPEC, run


def main():
    argument_spec = dict(
        settings=dict(type='dict'),
        src=dict(type='path'),
        force=dict(type='bool', default=False),
        verify=dict(type='bool', default=True),
    )
    argument_spec.update(COMMON_ARGUMENT_SPEC)
    module = AnsibleModule(
        argument_spec=argument_spec,
        mutually_exclusive=[('settings', 'src')],
        required_one_of=[('settings', 'src')],
        supports_check_mode=True,
    )

    # roipvoxctl checks the values itself, before it opens the port: its rules and messages are
    # the ones the operator knows from the command line.
    arguments = ['--from', module.params['src'] or '-']
    if module.params['force']:
        arguments.append('--force')
    if not module.params['verify']:
        arguments.append('--no-verify')
    if module.check_mode:
        arguments.append('--dry-run')
    data = None if module.params['src'] else json.dumps(module.params['settings'])
    outcome = run(module, 'write', arguments, data=data)

    result = dict(changed=bool(outcome.get('written')), changes=outcome.get('changes', []),
                  settings=outcome.get('after', {}))
    if module._diff:
        result['diff'] = dict(before=outcome.get('before', {}), after=outcome.get('after', {}))
    module.exit_json(**result)


if __name__ == '__main__':
    main()
