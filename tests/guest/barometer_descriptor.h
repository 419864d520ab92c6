/* The report descriptor of the test barometers, uhid and USB alike: one
 * feature report of eight bytes without a report number, as the real one. */
#pragma once

#define DATA_BYTES 8

/* clang-format off */
static const unsigned char BarometerDescriptor[] = {
    0x06, 0x00, 0xFF, /* usage page: vendor defined */
    0x09, 0x01,       /* usage 1 */
    0xA1, 0x01,       /* collection: application */
    0x09, 0x02,       /*   usage 2 */
    0x15, 0x00,       /*   logical minimum 0 */
    0x26, 0xFF, 0x00, /*   logical maximum 255 */
    0x75, 0x08,       /*   8 bits */
    0x95, DATA_BYTES, /*   8 of them */
    0xB1, 0x02,       /*   feature: data, variable, absolute */
    0xC0,             /* end of collection */
};
/* clang-format on */
