// The foot switch through WebHID: choosing it, the ones this page may use, its comings and goings,
// and the transport the core writes and reads through. Nothing here knows the protocol: the core
// (core.js) decides every report.
import { loadCore } from './core.js';

// The foot switch's configuration interface is a vendor-defined collection; its keyboard and mouse
// interfaces are ones the browser keeps from pages.
function isConfigurationInterface(device, info) {
  return device.vendorId === info.deviceFilter.vendorId &&
         device.productId === info.deviceFilter.productId &&
         device.collections.some((c) => c.usagePage >= info.vendorUsagePageFirst);
}

export function webHidAvailable() {
  return typeof navigator !== 'undefined' && 'hid' in navigator && !!navigator.hid;
}

function unavailableMessage() {
  return 'This browser cannot reach USB devices from a page (WebHID): use Chrome, Edge or Opera, ' +
         'on a page served over https or from localhost.';
}

// Asks the user to choose the foot switch (call it from a click or a key press). Resolves to
// {device, message}: the configuration interface, or null and why there is none.
export async function requestFootSwitch() {
  if (!webHidAvailable()) return { device: null, message: unavailableMessage() };
  const core = await loadCore();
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

// The core's way to one foot switch for one transfer sequence: open() first, close() after.
// Without a device, a transport that finds nothing.
export function transportFor(device) {
  if (!device) {
    return { async open() {}, openError: () => 'no foot switch chosen', attached: () => false,
             send: async () => false, clearInput() {}, receive: async () => null, close() {} };
  }
  const waiting = [];  // input reports not yet asked for
  let wake = null;     // the pending receive()
  let gone = false;
  let openError = '';
  const onInput = (event) => {
    const bytes = new Uint8Array(event.data.buffer.slice(event.data.byteOffset,
                                                         event.data.byteOffset + event.data.byteLength));
    if (wake) wake(bytes); else waiting.push(bytes);
  };
  const onDisconnect = (event) => {
    if (event.device !== device) return;
    gone = true;
    if (wake) wake(null);
  };
  return {
    async open() {
      try {
        if (!device.opened) await device.open();
      } catch (error) {
        openError = error.message;
      }
      device.addEventListener('inputreport', onInput);
      if (webHidAvailable()) navigator.hid.addEventListener('disconnect', onDisconnect);
    },
    openError() { return openError; },
    attached() { return !gone && device.opened; },
    async send(reportId, payload) {
      if (gone || !device.opened) return false;
      try {
        await device.sendReport(reportId, payload);
        return true;
      } catch {
        return false;
      }
    },
    // Forgets what came before the request it is about to answer.
    clearInput() { waiting.length = 0; },
    receive(timeoutMs) {
      if (waiting.length > 0) return Promise.resolve(waiting.shift());
      if (gone) return Promise.resolve(null);
      return new Promise((resolve) => {
        const timer = setTimeout(() => { wake = null; resolve(null); }, timeoutMs);
        wake = (bytes) => { clearTimeout(timer); wake = null; resolve(bytes); };
      });
    },
    close() {
      device.removeEventListener('inputreport', onInput);
      if (webHidAvailable()) navigator.hid.removeEventListener('disconnect', onDisconnect);
      if (wake) wake(null);
    },
  };
}
