import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { toast } from '../../ui/toast';
import { describe, expect, it, vi } from 'vitest';
import { GenerationResult, type GenerationResultProps } from './GenerationResult';

vi.mock('../../ui/toast', () => import('../../test/toastMock'));

const DIGEST = 'abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123498765';

const props = (patch: Partial<GenerationResultProps> = {}): GenerationResultProps => ({
  generationId: 'gen-42',
  apiName: 'orders',
  apiType: 'rest',
  dbKind: 'postgres',
  tableCount: 1,
  columnsCount: 1,
  isCustomQuery: false,
  bundleDigest: DIGEST,
  bundleSize: 1536,
  libVersion: '1.4.0',
  artifactPath: '/home/me/generated/g/orders.zip',
  isCloud: false,
  durationMs: 999.6,
  supportedTargets: ['aws-lambda', 'onprem'],
  incompatibleTargets: ['gcp-cloud-run'],
  onDownload: vi.fn(),
  onSendToHV: vi.fn(),
  ...patch,
});

describe('GenerationResult', () => {
  it('headlines what was built and copies the manifest in its key order', async () => {
    const user = userEvent.setup();
    const writeText = vi.spyOn(navigator.clipboard, 'writeText');
    const onStartPreview = vi.fn();
    render(<GenerationResult {...props({ onStartPreview })} />);
    expect(screen.getByText(/Generated · 1000ms/)).toBeInTheDocument();
    expect(screen.getByRole('heading', { level: 2 })).toHaveTextContent('Your REST API is ready.');
    expect(screen.getByTestId('generation-built')).toHaveTextContent(
      'Built orders · 1 table · 1 column · 1.5 KB universal bundle · sha256:abcdef…98765',
    );
    const manifest = within(screen.getByTestId('artifact-manifest'));
    expect(manifest.getByText('REST')).toBeInTheDocument();
    expect(manifest.getByText('…/g/orders.zip')).toBeInTheDocument();
    expect(manifest.getByText('v1.4.0')).toBeInTheDocument();
    expect(manifest.getByText('Offline · no cloud bundle uploaded')).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Start preview server' }));
    expect(onStartPreview).toHaveBeenCalled();

    await user.click(manifest.getByRole('button', { name: 'Copy json' }));
    const copied = writeText.mock.calls.at(-1)![0];
    expect(copied).toBe(
      JSON.stringify(
        {
          generationId: 'gen-42',
          apiName: 'orders',
          apiType: 'rest',
          dbKind: 'postgres',
          tableCount: 1,
          columnsCount: 1,
          isCustomQuery: false,
          bundleDigest: DIGEST,
          bundleSize: 1536,
          libVersion: '1.4.0',
          artifactPath: '/home/me/generated/g/orders.zip',
          mode: 'offline',
          supportedTargets: ['aws-lambda', 'onprem'],
          incompatibleTargets: ['gcp-cloud-run'],
        },
        null,
        2,
      ),
    );
    expect(vi.mocked(toast.success)).toHaveBeenCalledWith('Manifest copied to clipboard');

    const [, digestCopy] = manifest.getAllByRole('button', { name: 'Copy' });
    await user.click(digestCopy);
    expect(writeText).toHaveBeenLastCalledWith(DIGEST);
    expect(vi.mocked(toast.success)).toHaveBeenLastCalledWith('Copied to clipboard');
  });

  it('leaves out what the generation did not report', () => {
    render(
      <GenerationResult
        {...props({
          isCustomQuery: true,
          tableCount: 3,
          columnsCount: 2,
          bundleDigest: undefined,
          bundleSize: undefined,
          durationMs: undefined,
          libVersion: undefined,
          artifactPath: undefined,
        })}
      />,
    );
    expect(screen.getByText('Generated')).toBeInTheDocument();
    expect(screen.getByTestId('generation-built')).toHaveTextContent(
      /^Built orders · custom query · 2 columns$/,
    );
    const manifest = within(screen.getByTestId('artifact-manifest'));
    expect(manifest.queryByText('Bundle digest')).toBeNull();
    expect(manifest.queryByText('Library')).toBeNull();
    expect(manifest.queryByText('Artifact')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Start preview server' })).toBeNull();
  });

  it('groups supported targets and locks the console-only ones', async () => {
    const onSendToHV = vi.fn();
    render(
      <GenerationResult {...props({ supportedTargets: ['azure-container-apps'], onSendToHV })} />,
    );
    const azure = within(screen.getByRole('region', { name: 'Azure' }));
    expect(azure.getByText('1 target')).toBeInTheDocument();
    expect(azure.getByText('Container Apps')).toBeInTheDocument();
    const locked = within(screen.getByRole('region', { name: 'GCP' }));
    expect(locked.getByText('1 target · locked')).toBeInTheDocument();
    expect(locked.getByText('Cloud Run')).toBeInTheDocument();
    expect(screen.queryByRole('region', { name: 'AWS' })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Send to Halvorn' }));
    expect(onSendToHV).toHaveBeenCalled();
  });
});
