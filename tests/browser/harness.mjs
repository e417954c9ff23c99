// SPDX-License-Identifier: GPL-2.0-or-later
// What the browser test and the benchmark share: qz-threshold preview started as a user starts
// it, and Debian's chromium, headless with a fresh profile, driven by playwright-core.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const tool = path.resolve(process.env.QZ_TOOL ?? 'build/native/qz-threshold');

// Starts `qz-threshold preview ARGS` and resolves to its address and a stop function, once it
// has printed the address.
export function startPreview(args) {
  const child = spawn(tool, ['preview', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  // Stopped with this script too, however it ends.
  const orphaned = () => child.kill('SIGTERM');
  process.once('exit', orphaned);
  let output = '';
  return new Promise((resolve, reject) => {
    const timeout = setTimeout(
      () => reject(new Error(`no address from preview: ${output}`)), 20000);
    const read = (chunk) => {
      output += chunk;
      const address = output.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/);
      if (!address) return;
      clearTimeout(timeout);
      resolve({
        address: address[0],
        stop: () => new Promise((done) => {
          process.off('exit', orphaned);
          child.once('exit', (code) => done(code));
          child.kill('SIGINT');
        }),
      });
    };
    child.stdout.on('data', read);
    child.stderr.on('data', read);
    child.once('exit', (code) => reject(new Error(`preview exited with ${code}: ${output}`)));
  });
}

// A page of a new headless chromium, its window 1120x720 unless `viewport` says; close() ends
// the browser and removes its profile.
export async function openBrowser({ viewport = { width: 1120, height: 720 } } = {}) {
  const profile = mkdtempSync(path.join(tmpdir(), 'qz-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.QZ_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: process.getuid() !== 0,  // the sandbox refuses to run as root
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
    viewport,
  });
  const page = context.pages()[0] ?? await context.newPage();
  return {
    page,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Resolves once the page has shown more than `count` pictures; to the latest update's time.
export async function nextPicture(page, count) {
  await page.waitForFunction((n) => window.qzPreview.updates > n, count, { timeout: 30000 });
  return page.evaluate(() => window.qzPreview.lastUpdateMs);
}

// The preview of ARGS open in a new browser once its first picture shows; close() ends both and
// resolves to the preview's exit status.
export async function openPreview(args) {
  const preview = await startPreview(args);
  const browser = await openBrowser();
  await browser.page.goto(preview.address);
  await nextPicture(browser.page, 0);
  return {
    page: browser.page,
    close: async () => {
      await browser.close();
      return preview.stop();
    },
  };
}
