// A stand-in for navigator.hid whose devices are the emulated foot switch compiled to WebAssembly
// from the desktop's device model (<build>/web/test/kelvora-emulated.js). Only the browser's
// boundary is replaced: the page, core.js and hid.js run as they do with a real foot switch.
//
// In a page (before its scripts run, e.g. Playwright's page.addInitScript):
//   addInitScript({ path: 'tests/web/fake-hid.js' });
//   addInitScript(() => installKelvoraFakeHid({ emulatedUrl: '/test/kelvora-emulated.js' }));
// and the test drives it through window.kelvoraFakeHid:
//   plug()                    a foot switch is plugged in; resolves to its index
//   unplug(i), replug(i)      pulled out now ("disconnect"; every later report fails), put back
//   unplugAfterReports(i, n)  pulled out once n more output reports have reached it (mid-write)
//   choose(i | null)          what requestDevice's chooser picks (null: the user cancels)
//   denyPermission(message)   requestDevice rejects (NotAllowedError) with that message; null undoes
//   grant(i), grantOnPlug(on) the page may use it without asking (getDevices lists it)
//   reports(i)                every output report that reached it: {reportId, bytes, atMs, gapMs, taken}
//   records(i)                what its pedals hold: ["08 01 00 04 00 00 00 00", "", ""]
//   setRecord(i, pedal, bytes)  stores a record as if written (pedal 1..3)
//   setStrict(on)             refuse reports that come sooner than the device can take them (on)
//   refuseOpen(i, message)    closed, and open() rejects (NotAllowedError) with that message; null undoes
//   failGetDevices(message)   getDevices rejects with that message; null undoes
// and the faults of a device that answers badly or writes badly (each for device i):
//   answerNextWith(i, reports)  the next read request is answered with these input reports
//                             ({reportId, bytes}, any length) instead of its own answer
//   followAnswersWith(i, payloads)  these reports (report id 0) follow every answer
//   setAnswersLate(i, on)     every answer held back until the next output report, which brings it
//   cutAnswersAfter(i, n)     answers cut after n input reports (0: whole)
//   setSilent(i, on)          no answers at all
//   failWriteAt(i, n, kind)   the n-th output report from now fails ('fail': sendReport rejects)
//                             or never settles ('hang'); it does not reach the device either way
//   ready                     a promise: the emulated model is loaded
// In node, pass `navigatorObject` and `createEmulated` (the factory kelvora-emulated.js exports).
(function (global) {
  'use strict';

  // What the devices claim to be; the page takes the ids it asks for from the core.
  const VENDOR_ID = 0x0C45;
  const PRODUCT_ID = 0x7403;
  const CONFIGURATION_COLLECTION = { usagePage: 0xFF00, usage: 0x01, type: 1, children: [],
                                     inputReports: [{ reportId: 0 }], outputReports: [{ reportId: 0 }],
                                     featureReports: [] };

  function install({ emulatedUrl = '/test/kelvora-emulated.js', createEmulated = null,
                     navigatorObject = global.navigator, emulatedOptions = {} } = {}) {
    const now = () => (global.performance ? global.performance.now() : Date.now());
    const model = (createEmulated ? Promise.resolve(createEmulated)
                                  : import(emulatedUrl).then((m) => m.default))
      .then((create) => create(emulatedOptions));
    let loaded = null;
    model.then((module) => { loaded = module; });
    const call = (module, name, request) =>
      JSON.parse(module.ccall(name, 'string', ['string'], [JSON.stringify(request)]));

    const devices = [];
    const hid = new EventTarget();
    let chosen = 0;
    let denial = null;
    let strict = true;
    let grantOnPlug = false;

    class FakeHIDDevice extends EventTarget {
      constructor(index, id) {
        super();
        this.index = index;
        this.emulatedId = id;
        this.vendorId = VENDOR_ID;
        this.productId = PRODUCT_ID;
        this.productName = `Emulated foot switch ${index + 1}`;
        this.collections = [CONFIGURATION_COLLECTION];
        this.opened = false;
        this.attached = true;
        this.granted = false;
        this.received = [];
        this.detachAfter = null;
        this.openRefusal = null;
        this.oninputreport = null;
        this.nextAnswer = null;
        this.extraReports = [];
        this.late = false;
        this.heldBack = [];
        this.cutAfter = 0;
        this.silent = false;
        this.writeFault = null;
      }

      async open() {
        if (!this.attached) throw new DOMException('The device is not connected.', 'NotFoundError');
        if (this.openRefusal !== null) throw new DOMException(this.openRefusal, 'NotAllowedError');
        this.opened = true;
      }

      async close() { this.opened = false; }

      async forget() { this.granted = false; this.opened = false; }

      // The report reaches the device when sendReport is called (its time is taken then, before
      // anything is awaited), as the browser hands it to the system at once.
      async sendReport(reportId, data) {
        const atMs = now();
        if (!this.attached || !this.opened) {
          throw new DOMException('Failed to write the report.', 'NotAllowedError');
        }
        if (this.writeFault && --this.writeFault.in <= 0) {
          const { kind } = this.writeFault;
          this.writeFault = null;
          if (kind === 'hang') return new Promise(() => {});
          throw new DOMException('Failed to write the report.', 'NetworkError');
        }
        const view = ArrayBuffer.isView(data) ? data : new Uint8Array(data);
        const bytes = Array.from(new Uint8Array(view.buffer, view.byteOffset, view.byteLength));
        const module = loaded || await model;
        const last = this.received.length > 0 ? this.received[this.received.length - 1] : null;
        const answer = call(module, 'kelvora_emulated_output', { id: this.emulatedId, payload: bytes, atMs, strict });
        this.received.push({ reportId, bytes, atMs, gapMs: last ? atMs - last.atMs : null, taken: answer.taken });
        if (this.detachAfter !== null && --this.detachAfter <= 0) {
          this.detachAfter = null;
          unplugDevice(this);
        }
        if (!answer.taken || answer.lost) throw new DOMException('Failed to write the report.', 'NetworkError');
        // An answer's reports come together, as the device sends them back to back.
        const reports = this.shapedAnswer(answer.answers);
        if (reports.length > 0) setTimeout(() => reports.forEach((report) => {
          if (!this.attached || !this.opened) return;
          const event = new Event('inputreport');
          event.device = this;
          event.reportId = report.reportId;
          event.data = new DataView(new Uint8Array(report.bytes).buffer);
          this.dispatchEvent(event);
          if (typeof this.oninputreport === 'function') this.oninputreport(event);
        }), 1);
      }

      // The input reports that go out for one output report, as the planned faults shape them.
      shapedAnswer(payloads) {
        let reports = payloads.map((bytes) => ({ reportId: 0, bytes }));
        if (reports.length > 0) {
          if (this.nextAnswer) [reports, this.nextAnswer] = [this.nextAnswer, null];
          if (this.cutAfter > 0) reports = reports.slice(0, this.cutAfter);
          reports = reports.concat(this.extraReports.map((bytes) => ({ reportId: 0, bytes })));
        }
        if (this.late) [reports, this.heldBack] = [this.heldBack, reports];
        return this.silent ? [] : reports;
      }

      async sendFeatureReport() { throw new DOMException('No feature reports.', 'NotSupportedError'); }
      async receiveFeatureReport() { throw new DOMException('No feature reports.', 'NotSupportedError'); }
    }

    function connectionEvent(type, device) {
      const event = new Event(type);
      event.device = device;
      hid.dispatchEvent(event);
      const handler = hid[`on${type}`];
      if (typeof handler === 'function') handler(event);
    }

    function unplugDevice(device) {
      if (!device.attached) return;
      device.attached = false;
      device.opened = false;
      connectionEvent('disconnect', device);
    }

    hid.onconnect = null;
    hid.ondisconnect = null;
    let getDevicesFailure = null;
    hid.getDevices = async () => {
      if (getDevicesFailure !== null) throw new DOMException(getDevicesFailure, 'InvalidStateError');
      return devices.filter((d) => d.attached && d.granted);
    };
    hid.requestDevice = async ({ filters } = {}) => {
      if (!Array.isArray(filters)) throw new TypeError('requestDevice needs filters');
      if (denial !== null) throw new DOMException(denial, 'NotAllowedError');
      const device = chosen === null ? null : devices[chosen];
      if (!device || !device.attached) return [];
      const wanted = filters.some((f) => (f.vendorId === undefined || f.vendorId === device.vendorId) &&
                                         (f.productId === undefined || f.productId === device.productId));
      if (!wanted) return [];
      device.granted = true;
      return [device];
    };

    const controls = {
      ready: model.then(() => true),
      get devices() { return devices; },
      async plug() {
        const module = await model;
        const device = new FakeHIDDevice(devices.length, module.ccall('kelvora_emulated_new', 'number', [], []));
        device.granted = grantOnPlug;
        devices.push(device);
        connectionEvent('connect', device);
        return device.index;
      },
      replug(index) {
        const device = devices[index];
        device.attached = true;
        connectionEvent('connect', device);
      },
      unplug(index) { unplugDevice(devices[index]); },
      unplugAfterReports(index, count) { devices[index].detachAfter = count; },
      choose(index) { chosen = index; },
      denyPermission(message) { denial = message; },
      grant(index) { devices[index].granted = true; },
      grantOnPlug(on) { grantOnPlug = on; },
      setStrict(on) { strict = on; },
      refuseOpen(index, message) {
        devices[index].openRefusal = message;
        if (message !== null) devices[index].opened = false;  // as if the browser lost it
      },
      failGetDevices(message) { getDevicesFailure = message; },
      answerNextWith(index, reports) { devices[index].nextAnswer = reports; },
      followAnswersWith(index, payloads) { devices[index].extraReports = payloads; },
      setAnswersLate(index, on) { devices[index].late = on; devices[index].heldBack = []; },
      cutAnswersAfter(index, count) { devices[index].cutAfter = count; },
      setSilent(index, on) { devices[index].silent = on; },
      failWriteAt(index, n, kind = 'fail') { devices[index].writeFault = { in: n, kind }; },
      reports(index) { return devices[index].received.map((r) => ({ ...r, bytes: [...r.bytes] })); },
      clearReports(index) { devices[index].received = []; },
      async records(index) {
        return call(await model, 'kelvora_emulated_records', { id: devices[index].emulatedId }).records;
      },
      async setRecord(index, pedal, bytes) {
        return call(await model, 'kelvora_emulated_set_record', { id: devices[index].emulatedId, pedal, record: bytes });
      },
    };

    Object.defineProperty(navigatorObject, 'hid', { value: hid, configurable: true });
    global.kelvoraFakeHid = controls;
    return controls;
  }

  global.installKelvoraFakeHid = install;
})(typeof globalThis !== 'undefined' ? globalThis : window);
