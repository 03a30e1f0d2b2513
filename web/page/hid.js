// The foot switch through WebHID: choosing it, the ones this page may use, its comings and goings.
// Nothing here knows the protocol: the core (core.js) decides every report, and writes and reads
// them through transport.js.
import { loadCore } from './core.js';
import { webHidAvailable } from './transport.js';

// The foot switch's configuration interface is a vendor-defined collection; its keyboard and mouse
// interfaces are ones the browser keeps from pages.
function isConfigurationInterface(device, info) {
  return device.vendorId === info.deviceFilter.vendorId &&
         device.productId === info.deviceFilter.productId &&
         device.collections.some((c) => c.usagePage >= info.vendorUsagePageFirst);
}

export { webHidAvailable };

// Asks the user to choose the foot switch (call it from a click or a key press). Resolves to
// {device, message}: the configuration interface, or null and why there is none.
export async function requestFootSwitch() {
  const core = await loadCore();
  if (!webHidAvailable()) return { device: null, message: core.texts.noWebHid };
  let devices;
  try {
    devices = await navigator.hid.requestDevice({ filters: [core.deviceFilter] });
  } catch (error) {
    return { device: null, message: `The browser did not let the page use the foot switch (${error.message}).` };
  }
  if (devices.length === 0) return { device: null, message: 'No foot switch was chosen.' };
  const device = devices.find((d) => isConfigurationInterface(d, core.info));
  if (!device) {
    return { device: null,
             message: 'The chosen device has no configuration interface that the page may use.' };
  }
  return { device, message: '' };
}

// The foot switches this page may use without asking again.
export async function grantedFootSwitches() {
  if (!webHidAvailable()) return [];
  const core = await loadCore();
  return (await navigator.hid.getDevices()).filter((d) => isConfigurationInterface(d, core.info));
}

// Calls onConnect(device) and onDisconnect(device) as foot switches come and go. Gives the function
// that stops it.
export function watchPresence({ onConnect = () => {}, onDisconnect = () => {} } = {}) {
  if (!webHidAvailable()) return () => {};
  let info = null;
  loadCore().then((core) => { info = core.info; });
  const connected = (event) => {
    if (info && isConfigurationInterface(event.device, info)) onConnect(event.device);
  };
  const disconnected = (event) => {
    if (info && isConfigurationInterface(event.device, info)) onDisconnect(event.device);
  };
  navigator.hid.addEventListener('connect', connected);
  navigator.hid.addEventListener('disconnect', disconnected);
  return () => {
    navigator.hid.removeEventListener('connect', connected);
    navigator.hid.removeEventListener('disconnect', disconnected);
  };
}
