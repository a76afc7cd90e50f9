/* USB identity of the Zor device: one vendor id, and one product id each for
 * the application firmware and the bootloader. The device library opens these;
 * the simulated device enumerates under them. */
#ifndef ZOR_USB_IDS_H
#define ZOR_USB_IDS_H

#define ZOR_USB_VENDOR_ID       0x1209u
#define ZOR_USB_PRODUCT_ID_APP  0x5a01u
#define ZOR_USB_PRODUCT_ID_BOOT 0x5a02u

#endif
